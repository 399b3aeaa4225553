// The resources as Setup.exe carries them: read back from the built program file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "resources/resource.h"
#include "tests/support/testenv.h"

namespace {

// EnumResourceLanguagesA calls this once per language; its last argument carries the caller's
// vector through as an integer. Returning TRUE keeps the enumeration going.
BOOL CALLBACK collectLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR found) {
  reinterpret_cast<std::vector<WORD> *>(found)->push_back(language);
  return TRUE;
}

// Holds Setup.exe open for the whole suite. The tests get at its resources through bytes and
// languages, which both read the shared module_.
class SetupResources : public ::testing::Test {
 protected:
  // Runs once before the first test. Loading as a data file maps the program for resource reading
  // without running its code.
  static void SetUpTestSuite() {
    module_ = LoadLibraryExA((testenv::binDir() + "\\Setup.exe").c_str(), nullptr,
                             LOAD_LIBRARY_AS_DATAFILE);
  }
  static void TearDownTestSuite() { FreeLibrary(module_); }
  // A fatal failure in SetUp skips the test body, so no test goes on with a null module.
  void SetUp() override { ASSERT_TRUE(module_) << "Setup.exe not found beside the tests"; }

  // The resource's bytes in exactly the given language, and the languages it exists in.
  static std::string bytes(LPCSTR type, int id, WORD language) {
    HRSRC info = FindResourceExA(module_, type, MAKEINTRESOURCEA(id), language);
    if (!info) return std::string();
    HGLOBAL data = LoadResource(module_, info);
    // The length is passed explicitly because the data holds zero bytes, at which a plain C string
    // would end. The copy stays usable apart from the module.
    return std::string(static_cast<const char *>(LockResource(data)), SizeofResource(module_, info));
  }
  // Tests compare the whole list, so a second copy of a resource in another language fails them as
  // well as a missing one.
  static std::vector<WORD> languages(LPCSTR type, int id) {
    std::vector<WORD> found;
    EnumResourceLanguagesA(module_, type, MAKEINTRESOURCEA(id), collectLanguage,
                           reinterpret_cast<LONG_PTR>(&found));
    return found;
  }
  static HMODULE module_;
};
HMODULE SetupResources::module_;

const WORD kNeutral = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);
const WORD kUsEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

// --- Dialog templates -------------------------------------------------------------------------

struct Reader {
  // p is the cursor and begin the origin for alignment. The reader only points into the string
  // given to it, so that string must outlive it. p must be declared first, because begin and end
  // are initialised from it.
  const BYTE *p, *begin, *end;
  explicit Reader(const std::string &s)
      : p(reinterpret_cast<const BYTE *>(s.data())), begin(p), end(p + s.size()) {}
  // Copied with memcpy because the cursor may stand at an address not aligned for a WORD; dword
  // does the same.
  WORD word() {
    WORD v;
    std::memcpy(&v, p, 2);
    p += 2;
    return v;
  }
  DWORD dword() {
    DWORD v;
    std::memcpy(&v, p, 4);
    p += 4;
    return v;
  }
  BYTE byte() { return *p++; }
  // Pads relative to the start of the data, not to the memory address: from offset 26 the cursor
  // moves to 28, and from 28 it stays.
  void alignDword() {
    while ((p - begin) % 4) ++p;
  }
  // A name or ordinal field: "" when absent, "#n" for an ordinal, else the text.
  std::string nameOrOrdinal() {
    // The first word decides the form: 0 means absent, 0xFFFF means an ordinal in the next word,
    // and anything else is already the first character of the text.
    WORD first = word();
    if (first == 0) return "";
    if (first == 0xFFFF) return "#" + std::to_string(word());
    // Just the low byte of each UTF-16 unit is kept, which is enough for the ASCII texts these
    // tests expect.
    std::string s(1, static_cast<char>(first));
    for (WORD c; (c = word()) != 0;) s += static_cast<char>(c);
    return s;
  }
};

// The expected tables fill this by position, so the order of the fields must match theirs. id is
// 32 bits wide to hold the ids of both template forms.
struct Control {
  DWORD id, style, exStyle;
  short x, y, cx, cy;
  std::string cls, text;
};

// One shape for both template forms. weight, italic and charset are read from an extended template
// only and stay zero for a classic one.
struct Dialog {
  DWORD style, exStyle;
  short x, y, cx, cy;
  std::string menu, cls, caption, font;
  WORD points, weight;
  BYTE italic, charset;
  std::vector<Control> controls;
};

// The predefined classes as the template names them by ordinal.
std::string className(const std::string &raw) {
  // In the order of the ordinals 0x80 to 0x85. nameOrOrdinal writes them in decimal, so "#130" is
  // 0x82 and gives names[2], "Static".
  static const char *names[] = {"Button", "Edit", "Static", "ListBox", "ScrollBar", "ComboBox"};
  if (raw.size() > 1 && raw[0] == '#') {
    int ordinal = std::stoi(raw.substr(1));
    if (ordinal >= 0x80 && ordinal <= 0x85) return names[ordinal - 0x80];
  }
  return "class " + raw;  // a class named by text would not match the table
}

// Reads a template front to back. The fields have no offsets of their own, so each must be
// consumed in order, even one that is not kept; a wrong width would shift everything after it. The
// extended form differs in its header, the order of the styles, the help ids, the width of the
// control ids and the extra font fields.
Dialog parse(const std::string &data, bool extended) {
  Reader r(data);
  Dialog d = {};
  WORD count;
  if (extended) {
    // Version 1 followed by 0xFFFF is what marks an extended template.
    EXPECT_EQ(1, r.word());
    EXPECT_EQ(0xFFFF, r.word());
    EXPECT_EQ(0u, r.dword());  // help id
    // The extended form stores the extended style first and the classic form stores it second, for
    // the dialog here and for each control below.
    d.exStyle = r.dword();
    d.style = r.dword();
  } else {
    d.style = r.dword();
    d.exStyle = r.dword();
  }
  count = r.word();
  // The comma operator guarantees left-to-right reads, which the stored order of x, y, cx and cy
  // needs.
  d.x = r.word(), d.y = r.word(), d.cx = r.word(), d.cy = r.word();
  d.menu = r.nameOrOrdinal();
  d.cls = r.nameOrOrdinal();
  d.caption = r.nameOrOrdinal();
  // The font fields exist only when this style bit is set. Reading them without it would eat into
  // the first control.
  if (d.style & DS_SETFONT) {
    d.points = r.word();
    if (extended) {
      d.weight = r.word();
      d.italic = r.byte();
      d.charset = r.byte();
    }
    d.font = r.nameOrOrdinal();
  }
  for (WORD i = 0; i < count; ++i) {
    // Each control starts on a DWORD boundary, and the texts before it can end off one.
    r.alignDword();
    Control c = {};
    if (extended) {
      EXPECT_EQ(0u, r.dword());  // help id
      c.exStyle = r.dword();
      c.style = r.dword();
    } else {
      c.style = r.dword();
      c.exStyle = r.dword();
    }
    c.x = r.word(), c.y = r.word(), c.cx = r.word(), c.cy = r.word();
    // 32 bits in the extended form, 16 in the classic one. An id of -1 therefore reads as
    // 0xFFFFFFFF in one and as 65535 in the other.
    c.id = extended ? r.dword() : r.word();
    c.cls = className(r.nameOrOrdinal());
    c.text = r.nameOrOrdinal();
    WORD extra = r.word();
    EXPECT_EQ(0, extra);
    r.p += extra;
    d.controls.push_back(c);
  }
  // A cursor beyond the end means the count or a field did not fit the data.
  EXPECT_LE(r.p, r.end);
  return d;
}

// Shared by both dialogs and compared as a whole, so one style bit too many or too few fails the
// test.
const DWORD kDialogStyle = WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN |
                           WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK | DS_CENTER |
                           DS_SETFOREGROUND | DS_NOIDLEMSG | DS_NOFAILCREATE | DS_SETFONT;
const DWORD kChild = WS_CHILD | WS_VISIBLE;

// Compares by position, so the order of the controls in the template counts too; it is also the
// dialog's tab order. The size check comes first and leaves the helper on a mismatch, so got is
// not indexed past its end.
void expectControls(const std::vector<Control> &want, const std::vector<Control> &got) {
  ASSERT_EQ(want.size(), got.size());
  for (size_t i = 0; i < want.size(); ++i) {
    // Adds the control's index and text to each failure message below, which would otherwise not
    // tell which control differs.
    SCOPED_TRACE("control " + std::to_string(i) + " (" + want[i].text + ")");
    EXPECT_EQ(want[i].id, got[i].id);
    EXPECT_EQ(want[i].cls, got[i].cls);
    EXPECT_EQ(want[i].style, got[i].style) << std::hex << got[i].style;
    EXPECT_EQ(want[i].exStyle, got[i].exStyle);
    EXPECT_EQ(want[i].x, got[i].x);
    EXPECT_EQ(want[i].y, got[i].y);
    EXPECT_EQ(want[i].cx, got[i].cx);
    EXPECT_EQ(want[i].cy, got[i].cy);
    EXPECT_EQ(want[i].text, got[i].text);
  }
}

// Checks the options dialog field by field. Positions and sizes are in dialog units, as the
// template stores them, not in pixels.
TEST_F(SetupResources, OptionsDialogTemplate) {
  EXPECT_EQ(std::vector<WORD>{kNeutral}, languages(RT_DIALOG, IDD_OPTIONS));
  std::string data = bytes(RT_DIALOG, IDD_OPTIONS, kNeutral);
  ASSERT_FALSE(data.empty());
  Dialog d = parse(data, true);
  EXPECT_EQ(kDialogStyle, d.style) << std::hex << d.style;
  EXPECT_EQ(0u, d.exStyle);
  EXPECT_EQ(0, d.x);
  EXPECT_EQ(0, d.y);
  EXPECT_EQ(356, d.cx);
  EXPECT_EQ(223, d.cy);
  EXPECT_EQ("", d.menu);
  EXPECT_EQ("", d.cls);
  EXPECT_EQ("Tolvanix Installer", d.caption);
  EXPECT_EQ("MS Sans Serif", d.font);
  EXPECT_EQ(8, d.points);
  EXPECT_EQ(FW_NORMAL, d.weight);
  EXPECT_EQ(0, d.italic);
  EXPECT_EQ(DEFAULT_CHARSET, d.charset);
  // The id -1 as an extended template holds it, for controls that need no id of their own.
  const DWORD none = 0xFFFFFFFF;
  // Listed in template order. WS_GROUP on 1008 and its absence on 1007 and 1006 puts the three
  // radio buttons in one group, so that choosing one clears the others. "#106" is a text field
  // holding an ordinal, here the bitmap to show.
  const std::vector<Control> want = {
      {1005, kChild | CBS_DROPDOWNLIST | CBS_SORT | CBS_NOINTEGRALHEIGHT | WS_VSCROLL |
                 WS_GROUP | WS_TABSTOP, 0, 207, 65, 84, 64, "ComboBox", ""},
      {1008, kChild | BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0, 207, 88, 108, 8, "Button",
       "Zodiac internal memory"},
      {1007, kChild | BS_AUTORADIOBUTTON | WS_TABSTOP, 0, 207, 99, 108, 8, "Button",
       "Card slot 1 (left)"},
      {1006, kChild | BS_AUTORADIOBUTTON | WS_TABSTOP, 0, 207, 110, 108, 8, "Button",
       "Card slot 2 (right)"},
      {1015, kChild | BS_AUTOCHECKBOX | WS_TABSTOP, 0, 207, 127, 104, 10, "Button",
       "Background Audio (300 KB)"},
      {1019, kChild | BS_AUTOCHECKBOX | WS_TABSTOP, 0, 207, 140, 95, 10, "Button",
       "Character Audio (4.6 MB)"},
      {1, kChild | BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 0, 299, 202, 50, 14, "Button",
       "Install"},
      {2, kChild | BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP, 0, 245, 202, 47, 14, "Button",
       "Cancel"},
      {1016, kChild | BS_PUSHBUTTON | WS_TABSTOP, 0, 7, 202, 50, 14, "Button", "Uninstall"},
      {none, kChild | SS_RIGHT | WS_GROUP, 0, 169, 66, 18, 8, "Static", "User:"},
      {none, kChild | SS_BLACKFRAME | SS_SUNKEN, 0, 7, 195, 342, 1, "Static", ""},
      {none, kChild | SS_RIGHT | WS_GROUP, 0, 149, 88, 38, 8, "Static", "Destination:"},
      {1011, kChild | SS_LEFT | WS_GROUP, WS_EX_TRANSPARENT, 149, 180, 194, 8, "Static",
       "User has no known slots.  Please sync or select another user."},
      {1010, kChild | SS_CENTER | WS_GROUP, 0, 7, 8, 342, 9, "Static",
       "Welcome to the Quembos Installer"},
      {1012, kChild | SS_LEFT | WS_GROUP, WS_EX_TRANSPARENT, 7, 22, 342, 36, "Static",
       "Some files need to be installed on the device's expansion memory."},
      {none, kChild | SS_BITMAP, 0, 9, 62, 129, 119, "Static", "#106"},
      {none, kChild | SS_LEFT | WS_GROUP, 0, 158, 127, 29, 8, "Static", "Optional:"},
  };
  expectControls(want, d.controls);
}

TEST_F(SetupResources, ResultDialogTemplate) {
  EXPECT_EQ(std::vector<WORD>{kNeutral}, languages(RT_DIALOG, IDD_RESULT));
  std::string data = bytes(RT_DIALOG, IDD_RESULT, kNeutral);
  ASSERT_FALSE(data.empty());
  // In an extended template the second word is 0xFFFF. In a classic one it is the high half of the
  // style, 0x96C8 for kDialogStyle. Stopping here keeps parse from reading the wrong layout.
  ASSERT_NE(0xFFFF, reinterpret_cast<const WORD *>(data.data())[1]) << "not a classic template";
  Dialog d = parse(data, false);
  EXPECT_EQ(kDialogStyle, d.style) << std::hex << d.style;
  EXPECT_EQ(0u, d.exStyle);
  EXPECT_EQ(0, d.x);
  EXPECT_EQ(0, d.y);
  EXPECT_EQ(303, d.cx);
  EXPECT_EQ(186, d.cy);
  EXPECT_EQ("", d.menu);
  EXPECT_EQ("", d.cls);
  EXPECT_EQ("Tolvanix Installer", d.caption);
  EXPECT_EQ("MS Sans Serif", d.font);
  EXPECT_EQ(8, d.points);
  // The line control has the 16-bit id 65535 here, where the options dialog has 0xFFFFFFFF.
  const std::vector<Control> want = {
      {1, kChild | BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 0, 246, 165, 50, 14, "Button",
       "Done"},
      {1009, kChild | SS_LEFT | WS_GROUP, 0, 10, 42, 280, 65, "Static", "Status text goes here"},
      {65535, kChild | SS_BLACKFRAME | SS_SUNKEN, 0, 7, 158, 289, 1, "Static", ""},
      {1010, kChild | SS_LEFTNOWORDWRAP | WS_GROUP, 0, 10, 16, 280, 23, "Static",
       "Status text goes here"},
  };
  expectControls(want, d.controls);
}

// --- Picture, icon, version block, manifest ---------------------------------------------------

TEST_F(SetupResources, PictureIsA192By191TwentyFourBitBottomUpBitmap) {
  EXPECT_EQ(std::vector<WORD>{kUsEnglish}, languages(RT_BITMAP, IDB_PICTURE));
  std::string data = bytes(RT_BITMAP, IDB_PICTURE, kUsEnglish);
  ASSERT_EQ(110056u, data.size());
  BITMAPINFOHEADER h;
  // A bitmap resource has no file header, so its data starts directly with the info header.
  std::memcpy(&h, data.data(), sizeof h);
  EXPECT_EQ(40u, h.biSize);
  EXPECT_EQ(192, h.biWidth);
  EXPECT_EQ(191, h.biHeight);  // positive: rows bottom-up
  EXPECT_EQ(1, h.biPlanes);
  EXPECT_EQ(24, h.biBitCount);
  EXPECT_EQ(static_cast<DWORD>(BI_RGB), h.biCompression);
  EXPECT_EQ(0u, h.biClrUsed);
  // A row is 192 * 3 = 576 bytes, already a multiple of four, so there is no padding: 40 + 110016
  // = 110056.
  EXPECT_EQ(40u + 576u * 191u, data.size());
}

TEST_F(SetupResources, IconGroupHoldsOne32By32TwoHundredFiftySixColourImage) {
  EXPECT_EQ(std::vector<WORD>{kUsEnglish}, languages(RT_GROUP_ICON, IDI_APP));
  std::string group = bytes(RT_GROUP_ICON, IDI_APP, kUsEnglish);
  // A 6-byte header and one 14-byte entry. In a resource the entry ends in the 16-bit id of the
  // image, not in a file offset.
  ASSERT_EQ(6u + 14u, group.size());
  Reader r(group);
  EXPECT_EQ(0, r.word());
  EXPECT_EQ(1, r.word());  // icons
  EXPECT_EQ(1, r.word());  // one image
  EXPECT_EQ(32, r.byte());
  EXPECT_EQ(32, r.byte());
  EXPECT_EQ(0, r.byte());  // 256 colours are written as 0
  EXPECT_EQ(0, r.byte());
  EXPECT_EQ(1, r.word());  // planes
  EXPECT_EQ(8, r.word());  // bits per pixel
  // The image's size in bytes, which has to agree with the RT_ICON resource fetched below.
  EXPECT_EQ(2216u, r.dword());
  WORD imageId = r.word();
  EXPECT_EQ(1, imageId);

  // The group only describes the image; the pixels are a separate resource found by the id just
  // read.
  std::string image = bytes(RT_ICON, imageId, kUsEnglish);
  ASSERT_EQ(2216u, image.size());
  BITMAPINFOHEADER h;
  std::memcpy(&h, image.data(), sizeof h);
  EXPECT_EQ(40u, h.biSize);
  EXPECT_EQ(32, h.biWidth);
  EXPECT_EQ(64, h.biHeight);  // the colour image and its mask
  EXPECT_EQ(8, h.biBitCount);
  // Header, 256 palette entries, 32 x 32 colour bytes, 32 rows of a 4-byte mask.
  EXPECT_EQ(40u + 1024u + 1024u + 128u, image.size());
  // The surround is transparent: the mask's corner bits are set.
  const BYTE *mask = reinterpret_cast<const BYTE *>(image.data()) + 40 + 1024 + 1024;
  // Rows are stored bottom-up and the high bit is the leftmost pixel, so this is the bottom left
  // corner, and the low bit of byte 127 is the top right one.
  EXPECT_EQ(0x80, mask[0] & 0x80);
  EXPECT_EQ(0x01, mask[127] & 0x01);
}

// Exactly 1.1.1.0, whatever version the toolkit that ships Setup.exe has.
TEST_F(SetupResources, VersionBlock) {
  std::string path = testenv::binDir() + "\\Setup.exe";
  DWORD handle = 0;
  // The version functions open the file by its path and do not use module_. A size of 0 means
  // failure, hence the check before the buffer is made.
  DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.data()));
  EXPECT_EQ(std::vector<WORD>{kUsEnglish}, languages(RT_VERSION, 1));

  VS_FIXEDFILEINFO *fixed = nullptr;
  UINT len = 0;
  // The pointer returned points into block, as do those of the later queries, so block must live
  // as long as they are used.
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void **>(&fixed), &len));
  EXPECT_EQ(0xFEEF04BDu, fixed->dwSignature);
  // MAKELONG takes the low word first, and the major number sits in the high word. The second
  // half, MAKELONG(0, 1), is 0x00010000: 1 high, 0 low.
  EXPECT_EQ(MAKELONG(1, 1), fixed->dwFileVersionMS);  // 1.1
  EXPECT_EQ(MAKELONG(0, 1), fixed->dwFileVersionLS);  // .1.0
  EXPECT_EQ(fixed->dwFileVersionMS, fixed->dwProductVersionMS);
  EXPECT_EQ(fixed->dwFileVersionLS, fixed->dwProductVersionLS);
  EXPECT_EQ(static_cast<DWORD>(VOS_NT_WINDOWS32), fixed->dwFileOS);
  EXPECT_EQ(static_cast<DWORD>(VFT_APP), fixed->dwFileType);
  // Only flags whose bit is set in the mask are valid, so the others are left out of the
  // comparison.
  EXPECT_EQ(0u, fixed->dwFileFlags & fixed->dwFileFlagsMask);

  WORD *translation = nullptr;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                             reinterpret_cast<void **>(&translation), &len));
  ASSERT_EQ(4u, len);  // exactly one translation
  // Language 0x0409 is US English and code page 0x04B0 is 1200, Unicode. Together they form the
  // table name 040904b0 used in the keys below.
  EXPECT_EQ(0x0409, translation[0]);
  EXPECT_EQ(0x04B0, translation[1]);

  struct Entry {
    const char *name, *value;
  } entries[] = {
      {"CompanyName", "Tolvanix"},           {"FileDescription", "Quembos Installer"},
      {"FileVersion", "1, 1, 1, 0"},         {"InternalName", "Setup"},
      {"LegalCopyright", "Copyright (C) 2026 Tolvanix"},
      {"OriginalFilename", "Setup.exe"},     {"ProductName", "Quembos"},
      {"ProductVersion", "1, 1, 1, 0"},
  };
  for (const Entry &e : entries) {
    char *value = nullptr;
    std::string key = std::string("\\StringFileInfo\\040904b0\\") + e.name;
    // A missing string ends the test here, before its value is compared; a wrong value is only
    // recorded, and the loop goes on to the next name.
    ASSERT_TRUE(VerQueryValueA(block.data(), key.c_str(), reinterpret_cast<void **>(&value), &len))
        << e.name;
    EXPECT_STREQ(e.value, value) << e.name;
  }
}

TEST_F(SetupResources, ManifestRunsAsInvokerWithCommonControlsSix) {
  // Any language will do as long as there is exactly one; that one is then used to fetch the text.
  std::vector<WORD> langs = languages(RT_MANIFEST, 1);
  ASSERT_EQ(1u, langs.size());
  std::string text = bytes(RT_MANIFEST, 1, langs[0]);
  // These are plain substring searches, so attribute order, spacing and quotes in the manifest
  // must match exactly, not just the meaning of the XML.
  EXPECT_NE(std::string::npos, text.find("<requestedExecutionLevel level=\"asInvoker\""));
  EXPECT_NE(std::string::npos, text.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""));
  EXPECT_NE(std::string::npos, text.find("publicKeyToken=\"6595b64144ccf1df\""));
}

}  // namespace
