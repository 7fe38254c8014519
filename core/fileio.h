// File access through search paths: the one way both programs open data files.
//
// A file is named by a search path (`spath`: a folder and the root folders it is
// sought under) and a name. sfopen() tries the loose file under every root in
// order and only then the packed archive of those folders (core/fastfile.h).
//
// Names from data files, saves and the network are Windows-era relative names:
// '\' and '/' both separate components, each component is found without regard
// to case (folder listings are cached and re-read when a folder changes), and a
// name that is absolute or climbs out of its root finds nothing (null, as for a
// missing file). Paths longer than FILEIO_MAX_PATH fail rather than being cut.
//
// Every read is binary. A write mode without 'b' is a text-mode file: each line
// feed written reaches the disk as CR LF, so the files this program writes have
// the same bytes whatever the mode. A "w" open writes a temporary file beside the
// target; sfclose() renames it over the target only when every write succeeded,
// so a crash or a full disk never leaves a half-written file.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr int FILEIO_MAX_PATH = 260;   // longest full path of a file or folder
constexpr int SPATH_DIR_MAX = 264;     // longest directory text of an spath
constexpr int FASTFILE_NAME_MAX = 256; // longest archive name

struct sFastfile_entry;

// A search path: directory relative under each root in order, or absolute
// (then `roots` is empty). The directory text uses '/' and ends in '/'.
struct spath {
    char directory[SPATH_DIR_MAX + 1];
    std::vector<const char*> roots;  // directory strings, shared, not owned
};

// An open file. `stream` may be used with the C stdio functions directly; for an
// archive member it is a window onto the member (positions start at 0, reads end
// at the member's end).
struct sfile {
    char name[FILEIO_MAX_PATH + 1];  // full path of a loose file; empty for a member
    std::FILE* stream;
    const sFastfile_entry* entry;     // a member's own copy of its entry; null for a loose file
    std::int32_t binary;              // 0: line feeds are written as CR LF by the stream

    // Write-then-rename state of a "w" open: the temporary file and its target.
    std::string temp_path;
    std::string final_path;
};

int fileio_setup();
void fileio_tidyup();
// Runs at the start of every fileio_tidyup(), before the open files are closed,
// so that a module holding an open file lets it go (and forgets it) first. A
// callback added again is kept once.
void fileio_add_tidyup_callback(void (*callback)());

// Full path of an existing folder, ending in '/', kept until tidy-up; null when
// the folder does not exist. With a root the directory must be relative.
const char* new_dir_string(const char* directory, const char* root);
// With a root the directory must be relative, without one absolute; null when
// the folder does not exist.
spath* new_spath(const char* directory, const char* root);
void free_spath(spath* path);  // null, or a path already freed (tidy-up frees every path), does nothing
int is_absolute_path(const char* text);

// The search paths of the program's own folder and of the current folder at
// set-up, and their directory strings (for use as roots).
extern spath* program_dir_path;
extern spath* current_dir_path;
const char* fileio_program_dir();
const char* fileio_current_dir();

// Null when neither a loose file nor (for read modes) an archive member opens.
// A read mode without 'b' is opened as "rb".
sfile* sfopen(const spath* path, const char* name, const char* mode);
// 1 when the stream closed without error (for a "w" open: and the file is in
// place); 0 for null. The record is freed in any case.
int sfclose(sfile* f);

int sfseek(sfile* f, int origin, std::int32_t offset);  // 0 start, 1 current, 2 end
int sfgetpos(sfile* f, std::int32_t* out);              // 0 when it cannot tell (or past 2^31-1)
int sfsetpos(sfile* f, std::int32_t pos);
int sfeof(sfile* f);
int sfgetc(sfile* f);                        // 0..255, or -1 at end of file
int sfungetc(sfile* f, int c);               // pushes one character back; -1 does nothing
int sfread_byte(sfile* f, std::uint8_t* out);
int sfwrite_byte(sfile* f, const std::uint8_t* byte);
int sfread_u16(sfile* f, std::uint16_t* out);  // low byte first
int sfread_u32(sfile* f, std::uint32_t* out);  // low byte first
// 1 when all items were read (a member ends at its own end, never in the next one).
int sfread(sfile* f, void* buffer, std::size_t size, std::size_t count);
int sfwrite(sfile* f, const void* buffer, std::size_t size, std::size_t count);
// Reads the whole file (or member) found through the path into out, as bytes;
// 0 when it cannot be opened or a read fails (out is then empty).
int sfread_whole(const spath* path, const char* name, std::vector<std::uint8_t>& out);

void set_fastfile_name(const char* name);
const char* get_fastfile_name();  // the name set, or "FASTFILE.DAT"

// The last three characters of the name, upper-cased, into out (4 bytes); an
// empty text for a name shorter than three characters.
void get_file_ext(const char* name, char* out);

// Lexical full path of a name relative to the current folder ('\' taken as '/');
// null when it does not fit in size.
char* fileio_fullpath(char* out, const char* path, std::size_t size);
// Splits into drive (always empty here), folder (with its trailing '/'), file
// name and extension (with its dot); any out buffer may be null. Each buffer
// holds FILEIO_MAX_PATH + 1 characters.
void fileio_splitpath(const char* path, char* drive, char* dir, char* fname, char* ext);
// Joins the parts, adding the '/' after the folder and the dot before the
// extension when missing; out holds FILEIO_MAX_PATH + 1 characters.
void fileio_makepath(char* out, const char* drive, const char* dir, const char* fname, const char* ext);
