// The built program file: its resources and its version block, as
// Explorer and the system read them.
#include "tests/wine/driver.h"

namespace {

// ------------------------------------------------------ the built resources

BOOL CALLBACK collect_resource_type(HMODULE, LPSTR type, LONG_PTR list) {
  // The list parameter carries the caller's vector through the system's callback. A type is either
  // a small integer packed into the pointer or a real string, so only the latter may be read as
  // text; type 3 becomes "#3", which can't be mistaken for a type named "3".
  reinterpret_cast<std::vector<std::string>*>(list)->push_back(
      IS_INTRESOURCE(type)
          ? "#" + std::to_string(reinterpret_cast<uintptr_t>(type))
          : std::string(type));
  // FALSE would end the enumeration after the first type.
  return TRUE;
}

// Called once for each language a resource exists in. A missing resource leaves the caller's
// vector empty and one in two languages leaves two entries, so a size of exactly 1 rules out both.
BOOL CALLBACK collect_language(HMODULE, LPCSTR, LPCSTR, WORD language,
                               LONG_PTR list) {
  reinterpret_cast<std::vector<WORD>*>(list)->push_back(language);
  return TRUE;
}

// The version block, as Explorer's Properties read it: a product name, a
// description of one line, and the project's version in both forms.
void case_version_block(dovrel&) {
  std::wstring exe = utf8_to_wide(dovrel_exe);
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
  if (!check(size > 0, "Dovrel.exe has a version block")) return;
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoW(exe.c_str(), 0, size, block.data()))
    abort_case("the version block could not be read");
  auto value = [&](const wchar_t* name) {
    std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    void* text = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), query.c_str(), &text, &length) || !text)
      return std::string("<none>");
    return wide_to_utf8(static_cast<const wchar_t*>(text));
  };
  check_equal(value(L"ProductName"), "Dovrel", "product name");
  std::string description = value(L"FileDescription");
  check(!description.empty() && description != "<none>" &&
            description.find('\n') == std::string::npos,
        "a one-line description: got " + in_quotes(description));
  check_equal(value(L"FileVersion"), DOVREL_VERSION, "file version text");
  check_equal(value(L"ProductVersion"), DOVREL_VERSION, "product version text");

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The path "\\" selects the fixed binary part, again as a pointer into block. The signature is
  // read only once the query has succeeded and the pointer is set.
  if (!check(VerQueryValueW(block.data(), L"\\",
                            reinterpret_cast<void**>(&fixed), &length) &&
                 fixed && fixed->dwSignature == VS_FFI_SIGNATURE,
             "the version block has its fixed part"))
    return;
  // "1.0" is 1.0.0.0: the parts not given are 0.
  unsigned parts[4] = {};
  std::sscanf(DOVREL_VERSION, "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2],
              &parts[3]);
  check_equal(static_cast<long>(fixed->dwFileVersionMS),
              static_cast<long>(parts[0] << 16 | parts[1]),
              "file version, major and minor");
  check_equal(static_cast<long>(fixed->dwFileVersionLS),
              static_cast<long>(parts[2] << 16 | parts[3]),
              "file version, patch and tweak");
  check(fixed->dwProductVersionMS == fixed->dwFileVersionMS &&
            fixed->dwProductVersionLS == fixed->dwFileVersionLS,
        "product version as the file version");
  check_equal(static_cast<long>(fixed->dwFileType), static_cast<long>(VFT_APP),
              "file type: a program");
}

// The icon: the picture at each size the system asks for, in true colour
// with alpha (the 256-pixel one PNG-compressed, as Vista and later read it),
// and in 16 colours with a mask for older systems; icons 1 to 7 in this
// order.
struct icon_image {
  // Width and height in pixels, which are equal, and bits per pixel.
  int size, bits;
};

// The position matters: entry i describes the icon with resource id i + 1 and the entry i of the
// icon group.
const icon_image ICON_IMAGES[] = {{16, 32},  {24, 32}, {32, 32}, {48, 32},
                                  {256, 32}, {16, 4},  {32, 4}};

// What the program carries, read from Dovrel.exe itself.
void case_resources(dovrel&) {
  // Loading as a data file maps the program for the resource functions without running any of its
  // code. The handle must stay open until the last resource has been read.
  HMODULE module =
      LoadLibraryExA(dovrel_exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) abort_case("could not load Dovrel.exe's resources");
  const WORD ENGLISH_US = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

  // Exactly these resource types, each resource in language 1033.
  std::vector<std::string> types;
  EnumResourceTypesA(module, collect_resource_type,
                     reinterpret_cast<LONG_PTR>(&types));
  std::string type_list;
  for (const std::string& t : types) type_list += t + " ";
  // The types are compared as one string, so their order counts too: a program file lists named
  // types first, then numbered ones in ascending order. The trailing space comes from the loop
  // above.
  check_equal(type_list, "WAVE #3 #14 #16 #24 ",
              "resource types (WAVE, icon, icon group, version, manifest)");
  struct resource_name {
    LPCSTR type, name;
  };
  for (resource_name r :
       {resource_name{RESOURCE_TEXT(SOUND_RESOURCE_TYPE),
                      RESOURCE_TEXT(SOUND_RESOURCE_NAME)},
        resource_name{RT_GROUP_ICON, MAKEINTRESOURCEA(ICON_RESOURCE_ID)},
        resource_name{RT_VERSION, MAKEINTRESOURCEA(VS_VERSION_INFO)},
        resource_name{RT_MANIFEST, CREATEPROCESS_MANIFEST_RESOURCE_ID}}) {
    std::vector<WORD> languages;
    EnumResourceLanguagesA(module, r.type, r.name, collect_language,
                           reinterpret_cast<LONG_PTR>(&languages));
    check(languages.size() == 1 && languages[0] == ENGLISH_US,
          "a resource is not exactly once in language 1033");
  }
  for (int id = 1; id <= static_cast<int>(std::size(ICON_IMAGES)); ++id) {
    std::vector<WORD> languages;
    EnumResourceLanguagesA(module, RT_ICON, MAKEINTRESOURCEA(id),
                           collect_language,
                           reinterpret_cast<LONG_PTR>(&languages));
    check(languages.size() == 1 && languages[0] == ENGLISH_US,
          "icon " + std::to_string(id) + " is not exactly once in 1033");
  }

  // Copies a resource out of the module. A missing one gives an empty result, which the size and
  // text checks below then report as a failure.
  auto resource_bytes = [&](LPCSTR type, LPCSTR name) {
    HRSRC found = FindResourceExA(module, type, name, ENGLISH_US);
    if (!found) return bytes();
    auto* data = static_cast<const unsigned char*>(
        LockResource(LoadResource(module, found)));
    return bytes(data, data + SizeofResource(module, found));
  };
  // Little-endian readers: the bytes 0x22 0x56 give 0x5622, which is 22050. Neither checks bounds,
  // so each use must come after a check of the buffer's size.
  auto u16 = [](const bytes& b, size_t at) { return b[at] | b[at + 1] << 8; };
  auto u32 = [&](const bytes& b, size_t at) {
    return static_cast<long>(u16(b, at) | u16(b, at + 2) << 16);
  };
  auto tag = [](const bytes& b, size_t at) {
    return std::string(b.begin() + at, b.begin() + at + 4);
  };

  // The manifest declares the window DPI-aware.
  bytes manifest =
      resource_bytes(RT_MANIFEST, CREATEPROCESS_MANIFEST_RESOURCE_ID);
  std::string manifest_text(manifest.begin(), manifest.end());
  size_t dpi_aware = manifest_text.find("<dpiAware");
  // Skips to the end of the opening tag before comparing, so that attributes such as a namespace
  // don't matter.
  check(dpi_aware != std::string::npos &&
            manifest_text.compare(manifest_text.find('>', dpi_aware) + 1, 4,
                                  "true") == 0,
        "the manifest declares DPI awareness");
  // The buttons in the system's current style, and the user's own rights:
  // no file virtualisation for a ROM in a protected folder.
  for (const char* entry :
       {"name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
        "<requestedExecutionLevel level=\"asInvoker\""})
    check(manifest_text.find(entry) != std::string::npos,
          std::string("the manifest holds ") + entry);

  const long image_count = static_cast<long>(std::size(ICON_IMAGES));
  bytes group =
      resource_bytes(RT_GROUP_ICON, MAKEINTRESOURCEA(ICON_RESOURCE_ID));
  // A header of 6 bytes and 14 for each image, so 104 bytes for seven. The exact size is checked
  // first because the reads after it, here and in the loop, rely on it.
  if (check_equal(static_cast<long>(group.size()), 6L + 14L * image_count,
                  "icon group size") &&
      check(u16(group, 2) == 1 && u16(group, 4) == image_count,
            "an icon group of " + std::to_string(image_count) + " icons")) {
    for (long i = 0; i < image_count; ++i) {
      const icon_image& want = ICON_IMAGES[i];
      const size_t entry = 6 + 14 * i;
      const std::string which = "icon " + std::to_string(i + 1) + " (" +
                                std::to_string(want.size) + " px, " +
                                std::to_string(want.bits) + " bits)";
      // Width and height have one byte each, so 256 is stored as 0, hence the remainder. The
      // colour count is 16 for the 4-bit images and 0 for the others; the last field is the id of
      // the icon resource.
      check(group[entry] == want.size % 256 &&
                group[entry + 1] == want.size % 256 &&
                group[entry + 2] == (want.bits == 4 ? 16 : 0) &&
                u16(group, entry + 4) == 1 &&
                u16(group, entry + 6) == want.bits &&
                u16(group, entry + 12) == i + 1,
            which + ": its entry in the group");
      const bytes icon = resource_bytes(RT_ICON, MAKEINTRESOURCEA(i + 1));
      check_equal(static_cast<long>(icon.size()), u32(group, entry + 8),
                  which + ": its length as the group gives it");
      if (want.size == 256) {
        const bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        // IHDR: width, height, 8 bits per sample, colour type 6 (RGBA).
        auto be32 = [&](size_t at) {
          return static_cast<long>(icon[at] << 24 | icon[at + 1] << 16 |
                                   icon[at + 2] << 8 | icon[at + 3]);
        };
        // The 8-byte signature and the whole IHDR chunk (length, tag, 13 bytes of data, checksum)
        // take 33 bytes. The size test must stay first, as it keeps the reads at 12 to 25 inside
        // the buffer.
        check(icon.size() > 33 &&
                  std::equal(png.begin(), png.end(), icon.begin()) &&
                  tag(icon, 12) == "IHDR" && be32(16) == 256 &&
                  be32(20) == 256 && icon[24] == 8 && icon[25] == 6,
              which + ": a PNG of 256 x 256 RGBA pixels");
        // The PNG has no bitmap header, palette or mask, so the checks below don't apply to it.
        continue;
      }
      // The mask has one bit per pixel, with rows padded to 4 bytes: 16 pixels take 4 bytes, 48
      // take 8.
      const long stride = (want.size + 31) / 32 * 4;  // of the mask's rows
      const long palette = want.bits == 4 ? 16 * 4 : 0;
      const long pixels = static_cast<long>(want.size) * want.size;
      // A 40-byte header, palette, pixels and mask: 16 px at 32 bits is 40 + 0 + 1024 + 64 = 1128
      // bytes, at 4 bits 40 + 64 + 128 + 64 = 296. Pixel rows need no padding at the sizes listed.
      // The header's height is doubled because it counts the mask's rows as well.
      if (!check(icon.size() == static_cast<size_t>(40 + palette +
                                                    pixels * want.bits / 8 +
                                                    stride * want.size) &&
                     u32(icon, 0) == 40 && u32(icon, 4) == want.size &&
                     u32(icon, 8) == 2 * want.size &&
                     u16(icon, 14) == want.bits,
                 which + ": a bitmap of that size with its mask"))
        continue;
      if (want.bits != 32) continue;
      // Smoothed edges: some pixels clear, some whole, some between.
      bool clear = false, whole = false, between = false;
      for (long p = 0; p < pixels; ++p) {
        // The pixels follow the header directly, as 32-bit images have no palette; alpha is the
        // last of each pixel's four bytes.
        const unsigned char alpha = icon[40 + 4 * p + 3];
        clear |= alpha == 0;
        whole |= alpha == 255;
        between |= alpha > 0 && alpha < 255;
      }
      check(clear && whole && between, which + ": an alpha channel in use");
    }
  }
  // The system picks each size from the group as it is.
  for (const icon_image& want : ICON_IMAGES) {
    if (want.bits != 32) continue;
    HICON icon = static_cast<HICON>(
        LoadImageA(module, MAKEINTRESOURCEA(ICON_RESOURCE_ID), IMAGE_ICON,
                   want.size, want.size, 0));
    ICONINFO info = {};
    BITMAP colour = {};
    // GetIconInfo hands over new bitmaps, which the caller must delete along with the icon. Both
    // structures start zeroed, so after a failure at any step the clean-up releases just what was
    // made.
    const bool loaded = icon && GetIconInfo(icon, &info) && info.hbmColor &&
                        GetObjectA(info.hbmColor, sizeof colour, &colour);
    check(loaded && colour.bmWidth == want.size && colour.bmHeight == want.size,
          "the icon loads at " + std::to_string(want.size) + " px");
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    if (icon) DestroyIcon(icon);
  }

  // The closing sound, field by field.
  bytes wave = resource_bytes(RESOURCE_TEXT(SOUND_RESOURCE_TYPE),
                              RESOURCE_TEXT(SOUND_RESOURCE_NAME));
  // 58 bytes of headers, 55871 samples and one pad byte. Every offset read below lies within this
  // size.
  if (check_equal(static_cast<long>(wave.size()), 55930L, "sound size")) {
    // Little-endian fields of 1, 2 or 4 bytes at fixed offsets.
    struct field {
      size_t at, size;
      long value;
      const char* name;
    } const fields[] = {
        {4, 4, 55922, "RIFF length"},   {16, 4, 18, "fmt length"},
        {20, 2, 1, "format (PCM)"},     {22, 2, 1, "channels"},
        {24, 4, 22050, "sample rate"},  {28, 4, 22050, "bytes per second"},
        {32, 2, 1, "block align"},      {34, 2, 8, "bits per sample"},
        {36, 2, 0, "fmt extra size"},   {42, 4, 4, "fact length"},
        {46, 4, 55871, "fact samples"}, {54, 4, 55871, "data length"},
        {58 + 55871, 1, 0, "pad byte"},
    };
    for (const field& f : fields) {
      long value = f.size == 4   ? u32(wave, f.at)
                   : f.size == 2 ? u16(wave, f.at)
                                 : wave[f.at];
      check_equal(value, f.value, std::string("sound ") + f.name);
    }
    check(tag(wave, 0) == "RIFF" && tag(wave, 8) == "WAVE" &&
              tag(wave, 12) == "fmt " && tag(wave, 38) == "fact" &&
              tag(wave, 50) == "data",
          "sound chunk tags RIFF WAVE, fmt, fact, data");
    // The range leaves out the headers and the pad byte. Silence in 8-bit PCM is a steady 128, so
    // counting the pad's 0 would show a spread of 128 and let a silent sound pass.
    auto loudest = std::minmax_element(wave.begin() + 58, wave.end() - 1);
    check(*loudest.second - *loudest.first > 64, "the sound is not silence");
  }
  FreeLibrary(module);
}

}  // namespace

using ProgramFile = program_file_case;

TEST_F(ProgramFile, Resources) { case_resources(app); }
TEST_F(ProgramFile, VersionBlock) { case_version_block(app); }
