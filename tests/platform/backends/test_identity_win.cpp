// The version record and the icon group of resources/windows/velkor.rc, read
// back from this test's own executable, which is built with that file.

#include "tests/support/check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>
#include <windows.h>

namespace {

// GetModuleFileNameA returns the count of characters it copied, so the string is built from that
// count; on failure the count is zero and the path is empty.
std::string ownPath()
{
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return {path, length};
}

void checkVersionRecord()
{
    const std::string path = ownPath();
    DWORD unused = 0;
    // A size of zero means the executable carries no version record, and the rest of the function
    // is skipped.
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &unused);
    if (!CHECK("version record", size > 0)) {
        return;
    }
    std::vector<char> record(size);
    if (!CHECK("version record", GetFileVersionInfoA(path.c_str(), 0, size, record.data()))) {
        return;
    }

    void* found = nullptr;
    UINT length = 0;
    // The query "\\" yields the fixed part at the root of the record; found points into record, so
    // record must stay alive while it is read.
    if (!CHECK("fixed part", VerQueryValueA(record.data(), "\\", &found, &length) &&
                                 length >= sizeof(VS_FIXEDFILEINFO))) {
        return;
    }
    VS_FIXEDFILEINFO fixed;
    // The fixed part is copied out with memcpy rather than read through a cast pointer.
    std::memcpy(&fixed, found, sizeof fixed);
    CHECK_EQ("fixed part", fixed.dwSignature, 0xFEEF04BDu);
    // 0.1.0.0: major and minor in the high double word, revision and build in the low.
    CHECK_EQ("file version", fixed.dwFileVersionMS, 0x00000001u);
    CHECK_EQ("file version", fixed.dwFileVersionLS, 0u);
    CHECK_EQ("product version", fixed.dwProductVersionMS, 0x00000001u);
    CHECK_EQ("product version", fixed.dwProductVersionLS, 0u);
    CHECK_EQ("file type", fixed.dwFileType, VFT_APP);

    // The translation value is a list of language and code-page word pairs; only the first pair is
    // read and checked.
    if (!CHECK("translation",
               VerQueryValueA(record.data(), "\\VarFileInfo\\Translation", &found, &length) &&
                   length >= 2 * sizeof(WORD))) {
        return;
    }
    WORD translation[2];
    std::memcpy(translation, found, sizeof translation);
    CHECK_EQ("language", translation[0], 0x0409);
    CHECK_EQ("code page", translation[1], 1200);

    // The block name has room to spare: with the pair {0x0409, 1200} it is
    // "\\StringFileInfo\\040904b0\\", 25 characters plus the terminating zero.
    char block[40];
    std::snprintf(block, sizeof block, "\\StringFileInfo\\%04x%04x\\", translation[0],
                  translation[1]);
    const struct
    {
        const char* name;
        const char* text;
    } strings[] = {
        {"FileVersion", "0.01"},    {"ProductVersion", "0.01"},         {"ProductName", "velkor"},
        {"InternalName", "velkor"}, {"OriginalFilename", "velkor.exe"},
    };
    for (const auto& s : strings) {
        const std::string query = std::string(block) + s.name;
        // On success found points at the zero-terminated text inside record, which the comparison
        // copies into a string.
        if (CHECK(s.name, VerQueryValueA(record.data(), query.c_str(), &found, &length))) {
            CHECK_EQ(s.name, std::string(static_cast<const char*>(found)), s.text);
        }
    }
}

// The icon group as stored in the executable (GRPICONDIR with its entries).
#pragma pack(push, 2)
struct GroupHeader
{
    WORD reserved;
    WORD type;
    WORD count;
};
// Packing to two bytes makes each entry 14 bytes (four BYTEs, then WORD, WORD, DWORD, WORD) with
// no padding, so entry i sits at 6 + 14 * i in the group.
struct GroupEntry
{
    BYTE width;
    BYTE height;
    BYTE colourCount;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytesInRes;
    // The numeric name of the RT_ICON resource that holds this entry's image.
    WORD id;
};
#pragma pack(pop)

// Returns a pointer into the module's loaded resources, with nothing to free; size is written only
// when the resource is found.
const BYTE* resource(LPCSTR name, LPCSTR type, DWORD& size)
{
    const HRSRC found = FindResourceA(nullptr, name, type);
    if (found == nullptr) {
        return nullptr;
    }
    size = SizeofResource(nullptr, found);
    const HGLOBAL loaded = LoadResource(nullptr, found);
    return loaded != nullptr ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
}

// count carries the address of the caller's int; returning TRUE lets the enumeration go on to the
// next name.
BOOL CALLBACK countName(HMODULE, LPCSTR, LPSTR, LONG_PTR count)
{
    ++*reinterpret_cast<int*>(count);
    return TRUE;
}

struct Image
{
    int size;
    int colours;
    int bits;
};
// The order must match the entries of the group, because checkIconGroup pairs entry i with
// images[i] and the closing lookups use ids[0], ids[1] and ids[2].
constexpr Image images[] = {{32, 2, 1}, {32, 16, 4}, {16, 16, 4}};

// Colours as a 32-bit DIB pixel reads them, 0xRRGGBB in the low three bytes.
constexpr std::uint32_t background = 0xFF00FF;
constexpr std::uint32_t black = 0x000000;
constexpr std::uint32_t navy = 0x000080;
constexpr std::uint32_t silver = 0xC0C0C0;
constexpr std::uint32_t white = 0xFFFFFF;

// Draws the image over a magenta background as the system does and checks
// that it shows the window: a point of each part, in units of the 32-unit
// drawing, and the background around it.
void checkPicture(const std::string& name, const Image& image, const BYTE* bits, DWORD size)
{
    const int s = image.size;
    // Asks for the image at exactly s by s so DrawIconEx below needs no scaling.
    const HICON icon = CreateIconFromResourceEx(const_cast<PBYTE>(bits), size, TRUE, 0x00030000, s,
                                                s, LR_DEFAULTCOLOR);
    if (!CHECK(name + " decodes", icon != nullptr)) {
        return;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = s;
    info.bmiHeader.biHeight = -s; // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* memory = nullptr;
    const HBITMAP target = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
    const HDC dc = CreateCompatibleDC(nullptr);
    if (CHECK(name + " drawing surface", target != nullptr && dc != nullptr)) {
        const HGDIOBJ previous = SelectObject(dc, target);
        auto* pixels = static_cast<std::uint32_t*>(memory);
        // Prefilling with the background makes the transparent parts of the icon show up as
        // magenta.
        std::fill(pixels, pixels + s * s, background);
        CHECK(name + " drawn", DrawIconEx(dc, 0, 0, icon, s, s, 0, nullptr, DI_NORMAL));
        // Drawing must be finished before the pixels are read straight from the section's memory.
        GdiFlush();

        // A 1-bit image has only black and white, so the parts drawn in navy and silver in colour
        // are expected as black and white.
        const bool colour = image.bits > 1;
        const struct
        {
            const char* part;
            int x, y;
            std::uint32_t rgb;
        } points[] = {
            {"corner", 0, 0, background},
            {"frame", 2, 4, black},
            {"title bar", 8, 8, colour ? navy : black},
            {"close box", 24, 10, colour ? silver : white},
            {"menu bar", 8, 14, colour ? silver : white},
            {"client area", 8, 20, white},
            {"below the window", 8, 29, background},
        };
        for (const auto& p : points) {
            // Points are given in 32-unit coordinates and scaled: the close box (24, 10) at s = 16
            // becomes (12, 5), pixel index 5 * 16 + 12 = 92.
            const int x = p.x * s / 32;
            const int y = p.y * s / 32;
            // The mask drops the top byte, which the comparison does not care about.
            CHECK_EQ(name + " " + p.part, pixels[y * s + x] & 0xFFFFFF, p.rgb);
        }
        // The bitmap is deselected before the DC and the bitmap are deleted below.
        SelectObject(dc, previous);
    }
    if (dc != nullptr) {
        DeleteDC(dc);
    }
    if (target != nullptr) {
        DeleteObject(target);
    }
    DestroyIcon(icon);
}

void checkIconGroup()
{
    int groups = 0;
    // Counts every RT_GROUP_ICON name in the executable, so a second group fails the check even
    // when IDI_ICON1 is correct.
    EnumResourceNamesA(nullptr, RT_GROUP_ICON, countName, reinterpret_cast<LONG_PTR>(&groups));
    CHECK_EQ("icon groups", groups, 1);

    DWORD size = 0;
    const BYTE* group = resource("IDI_ICON1", RT_GROUP_ICON, size);
    if (!CHECK("icon group IDI_ICON1", group != nullptr && size >= sizeof(GroupHeader))) {
        return;
    }
    GroupHeader header;
    std::memcpy(&header, group, sizeof header);
    CHECK_EQ("icon group", header.type, 1);
    // Both the count and the size are checked before any entry is read: three entries need at
    // least 6 + 3 * 14 = 48 bytes.
    if (!CHECK_EQ("images in the group", header.count, std::size(images)) ||
        !CHECK("icon group size", size >= sizeof header + std::size(images) * sizeof(GroupEntry))) {
        return;
    }

    WORD ids[std::size(images)] = {};
    for (std::size_t i = 0; i < std::size(images); ++i) {
        const Image& image = images[i];
        const std::string name = std::to_string(image.size) + "x" + std::to_string(image.size) +
                                 " in " + std::to_string(image.colours) + " colours";
        GroupEntry entry;
        std::memcpy(&entry, group + sizeof header + i * sizeof entry, sizeof entry);
        // The id is stored before the image checks, so the lookups at the end still have it even
        // when the loop continues past a bad image.
        ids[i] = entry.id;
        CHECK_EQ(name + " width", entry.width, image.size);
        CHECK_EQ(name + " height", entry.height, image.size);
        CHECK_EQ(name + " colour count", entry.colourCount, image.colours);
        CHECK_EQ(name + " planes", entry.planes, 1);
        CHECK_EQ(name + " bits per pixel", entry.bitCount, image.bits);

        DWORD imageSize = 0;
        // MAKEINTRESOURCEA turns the numeric id into the resource name that FindResourceA expects.
        const BYTE* bits = resource(MAKEINTRESOURCEA(entry.id), RT_ICON, imageSize);
        if (!CHECK(name + " image", bits != nullptr && imageSize == entry.bytesInRes &&
                                        imageSize >= sizeof(BITMAPINFOHEADER))) {
            continue;
        }
        // The image itself, not only its entry, has that size and depth.
        BITMAPINFOHEADER bitmap;
        std::memcpy(&bitmap, bits, sizeof bitmap);
        CHECK_EQ(name + " image width", bitmap.biWidth, image.size);
        CHECK_EQ(name + " image height (colour and mask)", bitmap.biHeight, 2 * image.size);
        CHECK_EQ(name + " image bits per pixel", bitmap.biBitCount, image.bits);
        checkPicture(name, image, bits, imageSize);
    }

    // The system picks the 16-colour images for a colour screen, at either
    // size, and the 2-colour one for a monochrome one.
    auto* directory = const_cast<PBYTE>(group);
    // LookupIconIdFromDirectoryEx returns the id of the image it picks from the group directory,
    // and that id is compared with the one recorded from the entry.
    CHECK_EQ("chosen at 32x32",
             LookupIconIdFromDirectoryEx(directory, TRUE, 32, 32, LR_DEFAULTCOLOR), ids[1]);
    CHECK_EQ("chosen at 16x16",
             LookupIconIdFromDirectoryEx(directory, TRUE, 16, 16, LR_DEFAULTCOLOR), ids[2]);
    CHECK_EQ("chosen in monochrome",
             LookupIconIdFromDirectoryEx(directory, TRUE, 32, 32, LR_MONOCHROME), ids[0]);
}

} // namespace

int main()
{
    // The version record is checked first, then the icon group; a failed check in one does not
    // stop the other from running.
    checkVersionRecord();
    checkIconGroup();
    return velkor::testsupport::finish();
}
