"""Writes the campaign judge's table of lead bytes, made from Python's codecs at build time.

The judge must not learn where a double-byte character ends from the system it judges (the
engine steps with IsDBCSLeadByte, and Wine's CharNextA follows the same rule): a byte is a lead
byte of a code page when Python's incremental decoder for it, given that byte alone, keeps it
waiting for the next one.

    lead_bytes.py OUTPUT.h CODEPAGE...
"""
import codecs
import sys


def lead_bytes(code_page):
    leads = []
    for byte in range(256):
        decoder = codecs.getincrementaldecoder("cp%d" % code_page)(errors="strict")
        try:
            text = decoder.decode(bytes([byte]), final=False)
        except UnicodeDecodeError:
            continue
        if text == "":
            leads.append(byte)
    return leads


def main(argv):
    output, pages = argv[1], [int(page) for page in argv[2:]]
    lines = [
        "// Made by tests/campaign/lead_bytes.py from Python's codecs; not to be edited.",
        "#pragma once",
        "",
        "namespace campaign {",
        "",
        "struct LeadByteTable {",
        "  unsigned codePage;",
        "  unsigned char bits[32];  // bit (b % 8) of bits[b / 8]: b is a lead byte",
        "};",
        "",
        "const LeadByteTable kLeadByteTables[] = {",
    ]
    for page in pages:
        bits = [0] * 32
        for byte in lead_bytes(page):
            bits[byte // 8] |= 1 << (byte % 8)
        rows = [", ".join("0x%02x" % b for b in bits[i:i + 8]) for i in range(0, 32, 8)]
        lines.append("    {%d,\n     {%s}}," % (page, ",\n      ".join(rows)))
    lines += ["};", "", "}  // namespace campaign", ""]
    text = "\n".join(lines)
    try:
        with open(output, encoding="ascii") as old:
            if old.read() == text:
                return 0
    except OSError:
        pass
    with open(output, "w", encoding="ascii", newline="\n") as out:
        out.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
