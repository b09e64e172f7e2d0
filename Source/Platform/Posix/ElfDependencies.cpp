/*
 * Reads the dependency names of an ELF module straight from its file, without loading it.
 * NeededLibraries opens the file, and ReadNeeded goes from the ELF header to the program headers,
 * the dynamic section and last the string table that holds the names. Counts and sizes from the
 * file are checked before they size a buffer, and a failed step gives an empty list.
 */
#include "Platform/Posix/ElfDependencies.h"

#include "Platform/File.h"
#include "Platform/Posix/NativeFiles.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>

#include <cstring>

namespace Tivor {

namespace {

// Sanity limits: a damaged file must not make us read without end.
constexpr size_t cMaxHeaders = 4096;
constexpr size_t cMaxDynamic = 65536;
constexpr size_t cMaxStrings = 1 << 20;

bool IsOwnKind(const ElfW(Ehdr) & header) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const unsigned char order = ELFDATA2LSB;
#else
    const unsigned char order = ELFDATA2MSB;
#endif
    // The program headers are read straight into native structures, so class, byte order and entry
    // size must match this process.
    return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
           header.e_ident[EI_CLASS] == (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) &&
           header.e_ident[EI_DATA] == order && header.e_phentsize == sizeof(ElfW(Phdr)) &&
           header.e_phnum > 0 && header.e_phnum <= cMaxHeaders;
}

// The file offset of an address inside one of the loaded segments; -1 when none holds it.
off_t FileOffset(const std::vector<ElfW(Phdr)>& headers, ElfW(Addr) address) {
    // The lower bound is tested first because the unsigned difference would wrap. With p_vaddr
    // 0x401000 and p_offset 0x1000, address 0x401234 maps to 0x1234.
    for (const ElfW(Phdr)& segment : headers)
        if (segment.p_type == PT_LOAD && address >= segment.p_vaddr && address - segment.p_vaddr < segment.p_filesz)
            return off_t(segment.p_offset + (address - segment.p_vaddr));
    return -1;
}

std::vector<std::string> ReadNeeded(File& file) {
    std::vector<std::string> names;
    ElfW(Ehdr) header;
    if (!file.ReadAt(0, &header, sizeof header) || !IsOwnKind(header))
        return names;
    std::vector<ElfW(Phdr)> headers(header.e_phnum);
    if (!file.ReadAt(header.e_phoff, headers.data(), _dword(headers.size() * sizeof(ElfW(Phdr)))))
        return names;
    const ElfW(Phdr)* dynamic = nullptr;
    for (const ElfW(Phdr)& segment : headers)
        if (segment.p_type == PT_DYNAMIC)
            dynamic = &segment;
    if (dynamic == nullptr || dynamic->p_filesz / sizeof(ElfW(Dyn)) > cMaxDynamic)
        return names;
    std::vector<ElfW(Dyn)> entries(dynamic->p_filesz / sizeof(ElfW(Dyn)));
    if (!file.ReadAt(dynamic->p_offset, entries.data(), _dword(entries.size() * sizeof(ElfW(Dyn)))))
        return names;

    // The entries may come in any order, so name offsets are collected first and resolved once the
    // string table is known; DT_STRTAB gives a memory address, hence FileOffset.
    ElfW(Addr) stringsAddress = 0;
    size_t stringsSize = 0;
    std::vector<size_t> needed;
    for (const ElfW(Dyn)& entry : entries) {
        if (entry.d_tag == DT_NULL)
            break;
        if (entry.d_tag == DT_NEEDED)
            needed.push_back(size_t(entry.d_un.d_val));
        else if (entry.d_tag == DT_STRTAB)
            stringsAddress = entry.d_un.d_ptr;
        else if (entry.d_tag == DT_STRSZ)
            stringsSize = size_t(entry.d_un.d_val);
    }
    off_t stringsOffset = FileOffset(headers, stringsAddress);
    if (needed.empty() || stringsOffset < 0 || stringsSize == 0 || stringsSize > cMaxStrings)
        return names;
    // The extra zero byte ends a last name that lacks its terminator.
    std::vector<char> strings(stringsSize + 1, 0);
    if (!file.ReadAt(_qword(stringsOffset), strings.data(), _dword(stringsSize)))
        return names;
    // Offsets outside the table and empty names are skipped, the rest kept.
    for (size_t at : needed)
        if (at < stringsSize && strings[at] != 0)
            names.push_back(strings.data() + at);
    return names;
}

} // namespace

std::vector<std::string> NeededLibraries(const std::string& path) {
    File file;
    file.Attach(NativeFiles::Open(path, O_RDONLY));
    if (!file.IsOpen())
        return {};
    return ReadNeeded(file);
}

} // namespace Tivor
