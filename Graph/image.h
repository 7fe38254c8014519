// Image files: PCX and TARGA pictures read into locked surface levels, the
// screen written as a PCX file, and the text palette file ("COLS.FCD") with
// its inverse table (".FPI").
//
// Every size in a header is checked against the file and the work buffers
// before a row is decoded; a header this code cannot read stops the program
// with a message naming the fault (the try_ forms answer -1 and give the
// message instead), and a file that cannot be opened answers 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct spath;
struct sSurface;
struct sLock_descriptor;

// Work-buffer limits: one decoded PCX line, and the pixels of one row.
constexpr std::size_t IMAGE_LINE_BYTES = 16408;
constexpr std::size_t IMAGE_ROW_PIXELS = 4098;

void alloc_colour_buffers();  // once; later calls do nothing
void free_colour_buffers();

// Loader of surfaces made by create_file_surface: reads every mip level from
// one image in which the levels lie side by side.
std::int32_t load_surface_callback(sSurface* surface, void* loader_record);

// Both write the image rectangle at (x, y) of at most width x height pixels
// into the locked rectangle `lock` (the latest lock of the surface when null),
// from its top-left corner. 0 when the file cannot be opened, else 1.
std::int32_t read_pcx_image(const spath* path, const char* name, sSurface* surface, std::int32_t x,
                            std::int32_t y, std::int32_t width, std::int32_t height,
                            sLock_descriptor* lock = nullptr);
std::int32_t read_targa_image(const spath* path, const char* name, sSurface* surface, std::int32_t x,
                              std::int32_t y, std::int32_t width, std::int32_t height,
                              sLock_descriptor* lock = nullptr);

// The non-stopping forms: -1 with the message in `why` (when given) where the
// forms above stop.
std::int32_t try_read_pcx_image(const spath* path, const char* name, sSurface* surface, std::int32_t x,
                                std::int32_t y, std::int32_t width, std::int32_t height, sLock_descriptor* lock,
                                std::string* why);
std::int32_t try_read_targa_image(const spath* path, const char* name, sSurface* surface, std::int32_t x,
                                  std::int32_t y, std::int32_t width, std::int32_t height, sLock_descriptor* lock,
                                  std::string* why);

// While one of these lives, a surface made by create_file_surface whose image
// cannot be read does not stop the program: it is kept without pixels, marked
// unreadable (its polygons are drawn untextured, and later refills read
// nothing), and "<image name>: <message>" joins messages(). Scopes nest; the
// innermost one collects.
class Soft_image_faults {
 public:
  Soft_image_faults();
  ~Soft_image_faults();
  Soft_image_faults(const Soft_image_faults&) = delete;
  Soft_image_faults& operator=(const Soft_image_faults&) = delete;
  const std::vector<std::string>& messages() const { return messages_; }
  void add(std::string message) { messages_.push_back(std::move(message)); }

 private:
  std::vector<std::string> messages_;
  Soft_image_faults* outer_;
};

// Writes the screen surface as a 24-bit three-plane PCX file.
void save_screen_pcx(const spath* path, const char* name);

// Loads entries first..last of the system palette; 0 when the file is missing.
std::int32_t load_palette_file(const spath* path, const char* name, std::int32_t first, std::int32_t last);

// PCX run-length coding of a sequence of bytes (a line, or the planes of one
// line as a single sequence): a lone byte below 192 stands for itself, other
// bytes and runs are written as {0xC0 + count, byte} with counts up to 63.
void pcx_encode_runs(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);
