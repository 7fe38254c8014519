// The packed archive: data files shipped in one archive file per folder.
//
// Format (integers 32-bit little-endian):
//   0  "FASTF101"   8  header size (bytes holding header and directory)
//   12 flags (bit 0 set: refused)   16 unused   20 first searched entry
//   24 number of searched entries   28 entries of 24 bytes:
//      name (12, upper case, zero-padded, no terminator when 12 long),
//      offset from the start of the file, length, unused.
// A text member is stored with a 0x1A byte right after its data.
//
// sfopen() falls back to sffopen() for read modes when no loose file opened.
// An archive whose header or directory does not fit the file is treated as
// absent. Headers are read once per archive and kept (re-read when the file
// changes); an open member has its own stream onto the archive and its own
// copy of its directory entry.
#pragma once

#include "core/fileio.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr char FASTFILE_MAGIC[] = "FASTF101";
constexpr int FASTFILE_HEADER_SIZE = 28;
constexpr int FASTFILE_ENTRY_SIZE = 24;
constexpr int FASTFILE_NAME_FIELD = 12;

struct sFastfile_entry {
    char name[FASTFILE_NAME_FIELD + 1];  // terminated copy of the name field
    std::uint32_t offset;
    std::uint32_t length;
};

// A cached archive header: the searched entries of one archive file.
struct sFastfile_header {
    std::string path;
    std::vector<sFastfile_entry> entries;  // entries first .. first + count - 1
};

// An sfile for the member, or null (also for any mode that could write).
sfile* sffopen(const spath* path, const char* name, const char* mode);
// The cached header of an archive file, or null when it is missing or invalid.
const sFastfile_header* sffopen_header(const char* path);
// Finds the member name in the archive of folder (a full path ending in '/');
// on success the sfile's stream is open on the member and a copy of its entry,
// owned by the sfile, is answered.
const sFastfile_entry* sffopen_member(sfile* f, const std::string& folder, const char* name, const char* mode);

// One member to pack: its name in the archive and its bytes.
struct sFastfile_member {
    std::string name;
    std::vector<std::uint8_t> data;
    bool text = false;  // stored with a 0x1A byte after its data
};

// The bytes of an archive holding the members in order (first entry 0).
// False when a name is empty or longer than 12 characters.
bool fastfile_pack(const std::vector<sFastfile_member>& members, std::vector<std::uint8_t>& out);
