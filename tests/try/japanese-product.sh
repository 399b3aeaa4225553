# Sourced by the try tests under code page 932. japanese_product SOURCE_DIR FOLDER makes in
# FOLDER a copy of the sample with entries whose folders and files are named by the characters
# whose second byte is that of "\" or "|" (the table of tests/support/pathnames.h), in UTF-8
# as Linux names the files; Setup.ini holds them in Shift-JIS: so 0x83 0x5C, table 0x95 0x5C,
# ability 0x94 0x5C, ten 0x8F 0x5C, po 0x83 0x7C.
so=ソ table=表 ability=能 ten=十 po=ポ
japanese_product() {
  local src=$1 product=$2
  rm -rf "$product"
  cp -r "$src/sample" "$product"
  sed -i 's/^\(Files=Core Levels Background Character\)\(\r\{0,1\}\)$/\1 Names Deep Marks\2/' \
    "$product/Setup.ini"
  printf '\r\n[Names]\r\nSource=%s.bin %s.bin %s.bin %s.bin\r\nTarget=VFS\r\nFolder=%s\r\n' \
    "$so" "$ability" "$ten" "$po" "$table" | iconv -f UTF-8 -t CP932 >>"$product/Setup.ini"
  printf '\r\n[Deep]\r\nSource=%s.bin\r\nTarget=VFS\r\nFolder=%s\\%s\r\n' \
    "$table" "$ability" "$ten" | iconv -f UTF-8 -t CP932 >>"$product/Setup.ini"
  printf '\r\n[Marks]\r\nSource=%s.prc\r\nTarget=PALM\r\n' "$table" |
    iconv -f UTF-8 -t CP932 >>"$product/Setup.ini"
  mkdir -p "$product/$table" "$product/$ability/$ten"
  local name
  for name in "$so" "$ability" "$ten" "$po"; do echo "file $name" >"$product/$table/$name.bin"; done
  echo "file $table" >"$product/$ability/$ten/$table.bin"
  echo "palm $table" >"$product/$table.prc"
}
