"""quembos release: a product folder to a release that can be uploaded."""
import hashlib
import os
import re
import shutil
import stat
import subprocess
import sys

from .. import cli, checkexe, locks, messages, outdir, procs, releasefiles, wine
from . import check as check_command

NAME = "release"
SUMMARY = "check a product, then write its release folder, zip and SHA256SUMS"
DESCRIPTION = """\
Makes a release that can be uploaded from a product folder: checked with check.exe, then the
Setup.exe that comes with quembos beside Setup.ini and exactly the files an install reads,
signed when asked, in a folder, a zip and SHA256SUMS. Options may come before the folders.

It prints every error and warning of the check, the budget and the verdict, in UTF-8, as
quembos check does, for the player's code page --codepage (1252 unless told). A product with an
error is refused; one with a warning too, unless --allow-warnings is given. An AppName that
the code page cannot spell is such an error. Every other file of the product folder is named
on a "left out:" line. Setup.ini may have any letter case, as on Windows; the release writes it
as Setup.ini. A product folder that holds two of them (Setup.ini and setup.ini) is refused.
Where the product lies never matters, however deep: check.exe reads it through a short link
of the cache's own.

It writes OUT_DIR/<Name>/, OUT_DIR/<Name>.zip and OUT_DIR/SHA256SUMS (<Name>: the release's
folder, which check.exe makes of AppName as the installer reads it, by the installer's own
rules: a character a file name cannot hold, and a dot or blank at its end, made "_", "_"
before a device name), and nothing else there: OUT_DIR may hold other files of yours. An
older release of the same product is replaced whole: the new one is written beside it, and the
old one removed only once the new one is in place. It is replaced only when every file in
OUT_DIR/<Name>/ and the zip is one that SHA256SUMS lists with the same checksum; a file added
or changed there is named, and nothing is touched. It refuses an OUT_DIR that holds another
product's release, a folder or zip of the release's name that no SHA256SUMS speaks for, one
that is a file, one inside the product folder, and one that holds the product folder, the
home folder or the installed quembos. When the old release cannot be removed after the new one
is in place, it names the hidden folder .<Name>.old-* that holds it, which must be removed
before OUT_DIR is uploaded.

Without a time stamp the release is the same bytes on every run of the same quembos on the
same product. A time-stamped signature differs on every run; removing it (osslsigncode
remove-signature) gives back exactly the unsigned Setup.exe.

What each level prints: -q the code page it judged in, the findings, the verdict and the
"wrote:" line; the default adds
the budget, the files left out, the signature and the checksums of Setup.exe and the zip; -v
adds every line of the check, the plan of the files each install would queue too."""
ENVIRONMENT = [
    ("SOURCE_DATE_EPOCH", "time of the zip's entries and of an untime-stamped signature "
                          "(default: the time of the commit quembos was built from)", "all"),
    ("QUEMBOS_WINEPREFIX", "a Wine prefix of your own for check.exe (default: the toolkit's "
                           "own, in the cache)", "all"),
]
EXIT_STATUS = [
    ("0", "the release is written"),
    ("1", "the product is refused (an error, or a warning without --allow-warnings), signing or "
          "its verification failed, or writing the release failed (OUT_DIR holds the old "
          "release or the new one whole; the last line says which)"),
    ("2", "bad usage, no Setup.ini in the product folder or two that differ only in letter "
          "case, or a refused OUT_DIR (left as it was)"),
    ("3", "the tool could not run: a program is missing, or check.exe did not run under Wine"),
]
EXAMPLES = [
    ("quembos release ~/games/quembos ~/upload",
     "~/upload/Quembos/, ~/upload/Quembos.zip and ~/upload/SHA256SUMS"),
    ("quembos release --sign-cert me.pem --sign-key me.key ~/games/quembos ~/upload",
     "the same, with Setup.exe Authenticode-signed and verified"),
]


def add_arguments(parser):
    parser.add_argument("product", nargs="?", metavar="PRODUCT_DIR", help="the product folder")
    parser.add_argument("out", nargs="?", metavar="OUT_DIR", help="the output folder")
    parser.add_argument("--allow-warnings", action="store_true",
                        help="release a product whose check has warnings (never errors)")
    parser.add_argument("--sign-cert", metavar="CERT.pem",
                        help="Authenticode-sign Setup.exe (SHA-256) with this certificate")
    parser.add_argument("--sign-key", metavar="KEY.pem", help="and this private key")
    parser.add_argument("--sign-pass-file", metavar="FILE", help="the key's password, in a file")
    parser.add_argument("--sign-ca", metavar="CA.pem",
                        help="verify the signature against this CA (default: the system's)")
    parser.add_argument("--timestamp-url", metavar="URL",
                        help="have the RFC 3161 time stamp authority at URL countersign it")
    parser.add_argument("--timestamp-ca", metavar="CA.pem",
                        help="verify the time stamp against this CA (default: the system's)")
    cli.codepage(parser)


def run(args, tree):
    folders = [f for f in (args.product, args.out) if f is not None]
    if len(folders) != 2:
        raise messages.Refused("give a product folder and an output folder, not %s"
                               % messages.count(len(folders), "folder"))
    signing = _signing_options(args)
    # Every program the release runs, before anything is said or done.
    wine.require("wine", "wineserver", "wineboot")
    if signing:
        wine.require("openssl", "osslsigncode")

    product, ini = _product(args.product)
    out = _output_folder(args.out, product, tree, args.product)
    if signing:
        for path in (args.sign_cert, args.sign_key, args.sign_pass_file, args.sign_ca,
                     args.timestamp_ca):
            if path is not None and not os.path.isfile(path):
                raise messages.Refused("no such file: %s" % path)
    tree.need("Setup.exe", "check.exe")
    if signing:
        _check_key(args)
    epoch = _epoch(tree)

    level = args.verbosity
    with checkexe.session(tree, args.codepage) as where:
        report = checkexe.run(tree, product, ini, [], where=where, shown=args.product,
                              codepage=args.codepage)
        if report.verdict() is None:
            # check.exe ends every check with its verdict; without one it never ran (Wine
            # ends with 1 on an exe it cannot start, the code of a failing product).
            raise messages.CannotRun("check.exe did not run under Wine (exit %s, prefix %s)"
                                     % (report.status, where.prefix))
        # The release's folder: the one check.exe made of AppName by the release's rule. One
        # the code page cannot spell is an error of the report, and names no folder here.
        name = None if _appname_unspelled(report) else report.zip_folder()
        if name and os.path.isdir(out):
            why = releasefiles.occupant(out, name) or releasefiles.stranger(out, name)
            if why:
                raise messages.Refused("refused, " + why)
        _show_report(report, level, args.codepage)
        _judge(report, args.product, args.allow_warnings)
        if not name:
            raise messages.CannotRun("check.exe named no release folder for %s: a fault of "
                                     "quembos" % args.product)
        listed = checkexe.run(tree, product, ini, ["--files"], where=where, shown=args.product,
                              codepage=args.codepage)
    if listed.status != 0:
        raise messages.Failed("check.exe --files failed (exit %d)" % listed.status)
    files = _resolve(product, listed.files())
    if any(f.lower() == "setup.exe" for f in files):
        raise messages.Failed("the product lists Setup.exe among its files; the release's "
                              "Setup.exe is the one %s" % tree.origin)
    # A label, not a name: the signature's description and the line below.
    appname = releasefiles.profile_value(ini, "QuemboInstaller", "AppName", "Application",
                                         args.codepage)
    if level >= 1:
        messages.say("%s from %s" % (appname, args.product))

    cache = tree.cache()
    try:
        stage = outdir.mktemp("release", cache, "release-stage.")
    except OSError as error:
        raise messages.CannotRun("cannot make a stage folder in %s: %s"
                                 % (cache, error.strerror))
    try:
        _stage(tree, product, ini, files, stage, name, level)
        if args.sign_cert:
            _sign(args, appname, epoch, stage, name, level)
        _pack(stage, name, epoch)
        # What is said of the release is read from the stage, which holds exactly what goes in
        # place: a second release into OUT_DIR may be replacing it by the time it is said.
        count = len(releasefiles.all_files(os.path.join(stage, name)))
        sums = _sums_lines(os.path.join(stage, "SHA256SUMS"))
        made = not os.path.isdir(out)
        try:
            os.makedirs(out, exist_ok=True)
        except OSError as error:
            raise messages.Failed("could not make the output folder %s: %s"
                                  % (out, error.strerror))
        try:
            # Two releases into one OUT_DIR take turns: the second replaces the first one's
            # whole.
            lock = os.path.join(cache, "release-%s.lock"
                                % hashlib.sha256(out.encode("utf-8", "surrogateescape"))
                                .hexdigest()[:16])
            with locks.Lock(lock, "another quembos release into %s" % out):
                releasefiles.place(out, stage, name)
        except BaseException:
            # An OUT_DIR made for a release that did not come is not left behind empty.
            if made:
                with releasefiles.signals_held():
                    try:
                        os.rmdir(out)
                    except OSError:
                        pass
            raise
    finally:
        with releasefiles.signals_held():
            if os.path.isdir(stage):
                outdir.remove("release", stage)

    messages.result("wrote: %s/%s/ (%s), %s/%s.zip, %s/SHA256SUMS"
                    % (out, name, messages.count(count, "file"), out, name, out))
    if level >= 1:
        wanted = {name + "/Setup.exe", name + ".zip"}
        for line in sums:
            parsed = releasefiles.parse_line(line)
            if parsed and parsed[1] in wanted:
                messages.result(line)
    return messages.SUCCESS


# ----- before any work -----

def _signing_options(args):
    if args.timestamp_ca and not args.timestamp_url:
        raise messages.Refused("--timestamp-ca goes with --timestamp-url")
    if args.timestamp_url and not (args.sign_cert or args.sign_key):
        raise messages.Refused("a time stamp is for a signature: --timestamp-url needs "
                               "--sign-cert and --sign-key")
    signing = any(v is not None for v in (args.sign_cert, args.sign_key, args.sign_pass_file,
                                          args.sign_ca))
    if signing and not (args.sign_cert and args.sign_key):
        raise messages.Refused("signing needs both --sign-cert and --sign-key")
    return signing


def _product(given):
    """The product folder and its Setup.ini, found in any letter case as Windows finds it
    (the release writes it as Setup.ini); the messages name the folder as it was given."""
    if not os.path.isdir(given):
        raise messages.Refused(messages.no_product_folder(given))
    product = os.path.realpath(given)
    ini = checkexe.find_setup_ini(product, shown=given)
    if ini is None:
        raise messages.Refused(messages.no_setup_ini(given))
    return product, ini


def _output_folder(given, product, tree, shown_product):
    out = outdir.resolve(given)
    if out == product or out.startswith(product.rstrip("/") + "/"):
        raise messages.Refused("the output folder %s lies inside the product folder %s"
                               % (out, shown_product))
    # The release adds its three parts to OUT_DIR and replaces only an older release of its
    # own, so OUT_DIR needs no marker; but it must never be a folder that holds what no tool
    # may touch.
    outdir.guard("release", out, tree.protected() + [("the product folder", product)])
    existing = out
    while not os.path.lexists(existing):
        existing = os.path.dirname(existing)
    if not os.path.isdir(existing):
        if existing == out:
            raise messages.Refused("the output folder %s is a file" % out)
        raise messages.Refused("the output folder %s cannot be made: %s is a file"
                               % (out, existing))
    return out


def _epoch(tree):
    value = os.environ.get("SOURCE_DATE_EPOCH", "")
    if value == "":
        value = tree.commit_time()
        if not value:
            where = ("the installation in %s recorded no commit time" % tree.root
                     if tree.installed else
                     "%s is neither a git checkout nor a build that recorded its commit's time"
                     % tree.root)
            raise messages.Refused("SOURCE_DATE_EPOCH is not set, and " + where)
    if not value.isdigit() or not value.isascii():
        raise messages.Refused("SOURCE_DATE_EPOCH is not a number of seconds: %s" % value)
    return int(value)


def _openssl(command):
    return procs.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def _check_key(args):
    cert, key, passfile = args.sign_cert, args.sign_key, args.sign_pass_file
    passin = ["-passin", "file:" + passfile] if passfile else ["-passin", "pass:"]
    if _openssl(["openssl", "x509", "-in", cert, "-noout"]).returncode != 0:
        raise messages.Failed("%s is not a PEM certificate" % cert)
    done = _openssl(["openssl", "pkey", "-in", key] + passin + ["-pubout"])
    if done.returncode != 0:
        raise messages.Failed("cannot read the private key %s: not a key, or a wrong password"
                              % key)
    if done.stdout != _openssl(["openssl", "x509", "-in", cert, "-noout", "-pubkey"]).stdout:
        raise messages.Failed("the key %s does not belong to the certificate %s" % (key, cert))


# ----- the check -----

def _show_report(report, level, codepage):
    """The report's lines at each level, in UTF-8: -q the findings and the verdict, after the
    code page they were judged in; the default adds the budget line, which names it; -v every
    line."""
    if level >= 2:
        lines = report.lines
    else:
        lines = report.findings() + ([report.budget()] if level >= 1 and report.budget() else [])
        if level == 0:
            lines.insert(0, check_command.codepage_line(report, codepage))
        if report.verdict():
            lines.append(report.verdict())
    out = sys.stdout.buffer
    for line in lines:
        out.write(line + b"\n")
    out.flush()


def _appname_unspelled(report):
    """Whether the report has the error of an AppName whose release folder the code page
    cannot spell."""
    findings = (report.document or {}).get("findings") or []
    return any(f.get("kind") == "error" and f.get("key") == "AppName" for f in findings)


def _judge(report, product, allow_warnings):
    """An error stops some install or the uninstall: never released. A warning is something
    that still runs to the end but is likely a mistake: released only when the author says so."""
    errors, warnings = len(report.errors()), len(report.warnings())
    if errors:
        raise messages.Failed("refused, %s above; a product with an error is never released"
                              % messages.count(errors, "error"))
    if report.status != 0:
        raise messages.Failed("refused, check.exe does not pass %s (exit %d)"
                              % (product, report.status))
    if warnings and not allow_warnings:
        raise messages.Failed("refused, %s above; fix them, or give --allow-warnings to release "
                              "with them" % messages.count(warnings, "warning"))


def _resolve(product, names):
    """check.exe --files' names (Windows paths relative to the product folder, in UTF-8) as the
    real relative paths of the files, found as Windows finds them; Setup.ini aside, which the
    release always writes under that name."""
    files, faults = [], []
    for line in names:
        if not line.strip():
            continue
        try:
            real = releasefiles.resolve(product, line)
        except ValueError as error:
            faults.append("refused, %s" % error)
            continue
        if real is None:
            faults.append("no file %s in the product folder" % line)
        elif real.lower() != "setup.ini" and real not in files:
            files.append(real)
    if faults:
        for fault in faults[:-1]:
            messages.say(fault)
        raise messages.Failed(faults[-1])
    return files


# ----- the stage -----

def _copy(source, target):
    """A file copied as cp copies it: its bytes, and its mode less the umask."""
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copyfile(source, target)
    umask = os.umask(0)
    os.umask(umask)
    os.chmod(target, stat.S_IMODE(os.stat(source).st_mode) & ~umask)


def _stage(tree, product, ini, files, stage, name, level):
    folder = os.path.join(stage, name)
    try:
        os.mkdir(folder)
        _copy(ini, os.path.join(folder, "Setup.ini"))
        for path in files:
            _copy(os.path.join(product, path), os.path.join(folder, path))
        _copy(tree.program("Setup.exe"), os.path.join(folder, "Setup.exe"))
    except OSError as error:
        raise messages.Failed("could not copy the release into %s: %s"
                              % (stage, releasefiles.reason(error)))
    if level >= 1:
        shipped = set(files) | {os.path.basename(ini)}
        for path in releasefiles.all_files(product):
            if path in shipped:
                continue
            # A Setup.exe lying in the product folder is some earlier build; the release has
            # its own.
            if path.lower() == "setup.exe":
                path += ", replaced by the Setup.exe " + tree.origin
            messages.result("left out: " + path)


def _last_line(text):
    lines = [l for l in text.decode("utf-8", "replace").splitlines() if l.strip()]
    return lines[-1] if lines else ""


def _first(pattern, text):
    match = re.search(pattern, text.decode("utf-8", "replace"))
    return match.group(0) if match else ""


def _sign(args, appname, epoch, stage, name, level):
    """Authenticode, SHA-256. A time stamp from the authority keeps the signature valid after
    the certificate expires; without one the signature is dated SOURCE_DATE_EPOCH, so it is the
    same bytes every time."""
    exe = os.path.join(stage, name, "Setup.exe")
    signed = os.path.join(stage, "Setup.signed.exe")
    url, ca, tsca = args.timestamp_url, args.sign_ca, args.timestamp_ca
    readpass = (["-readpass", args.sign_pass_file] if args.sign_pass_file else ["-pass", ""])
    when = ["-ts", url] if url else ["-time", str(epoch)]
    done = procs.run(["osslsigncode", "sign", "-certs", args.sign_cert, "-key", args.sign_key]
                     + readpass + ["-h", "sha256", "-n", appname] + when
                     + ["-in", exe, "-out", signed],
                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        raise messages.Failed("osslsigncode could not sign Setup.exe%s: %s"
                              % (" with a time stamp from %s" % url if url else "",
                                 _last_line(done.stdout)))
    verify = ["osslsigncode", "verify", "-in", signed]
    if ca:
        verify += ["-CAfile", ca]
    if tsca:
        verify += ["-TSA-CAfile", tsca]
    done = procs.run(verify, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    log = done.stdout
    if done.returncode != 0:
        raise messages.Failed("the signature of Setup.exe does not verify%s%s: %s"
                              % (" against %s" % ca if ca else "",
                                 " (time stamp against %s)" % tsca if tsca else "",
                                 _first(r"Verify error: .*|MISMATCH|verification: failed", log)))
    # osslsigncode verify succeeds on a good signature whose time stamp fails; its own line
    # tells.
    lines = log.decode("utf-8", "replace").splitlines()
    if url and "Timestamp Server Signature verification: ok" not in lines:
        if not any(l.startswith("Timestamp Server Signature verification") for l in lines):
            raise messages.Failed("the signature of Setup.exe carries no time stamp, though %s "
                                  "answered" % url)
        raise messages.Failed("the time stamp of Setup.exe does not verify against %s: %s"
                              % (tsca or "the system CAs", _first(r"Verify error: .*", log)))
    os.replace(signed, exe)
    if level >= 1:
        messages.result('signed: Setup.exe, SHA-256, description "%s"%s, verified%s%s'
                        % (appname, ", time-stamped by %s" % url if url else "",
                           " against %s" % ca if ca else "",
                           ", the time stamp against %s" % tsca if tsca else ""))


def _pack(stage, name, epoch):
    """Every entry the same time, then the zip and the checksums."""
    folder = os.path.join(stage, name)
    try:
        for top, dirs, files in os.walk(folder, topdown=False):
            for entry in files + dirs:
                os.utime(os.path.join(top, entry), (epoch, epoch), follow_symlinks=False)
        os.utime(folder, (epoch, epoch))
        zipped = os.path.join(stage, name + ".zip")
        releasefiles.make_zip(folder, zipped, epoch)
        os.utime(zipped, (epoch, epoch))
        releasefiles.write_sums(stage, name)
    except OSError as error:
        raise messages.Failed("could not make the release's zip and checksums in %s: %s"
                              % (stage, releasefiles.reason(error)))


def _sums_lines(path):
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        return f.read().splitlines()
