// wavgen: makes the demo sound samples from a text list.
//
//   wavgen LIST OUTDIR
//
// Each line of LIST (blank lines and '#' comments aside) is
//   name kind milliseconds f0 f1 gain
// and becomes OUTDIR/name, a mono 16-bit PCM wave at 22050 Hz. Kinds:
//   tone   sine at f0 that glides to f1, faded in and out
//   square square wave gliding from f0 to f1, faded in and out
//   noise  white noise through a one-pole low pass at f0 Hz, faded in and out
//   burst  low-passed noise (f0 Hz) with a falling tone at f1 under it, decaying
//   beeps  f1 short beeps of f0 Hz spread over the length
//   loop   sine at f0 with a slow beat of f1 Hz, no fades, rounded to whole
//          cycles so it loops without a click
// Output is the same on every machine: the noise comes from a fixed-seed
// 15-bit generator of this tool.
#include <cinttypes>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

struct Noise {
    std::uint32_t seed;
    // -1.0 .. 1.0 from a 15-bit linear congruential step.
    double next()
    {
        seed = seed * 1103515245u + 12345u;
        return static_cast<double>((seed >> 16) & 0x7fff) / 16383.5 - 1.0;
    }
};

std::uint32_t name_seed(const std::string& name)
{
    std::uint32_t h = 2166136261u;
    for (unsigned char c : name) h = (h ^ c) * 16777619u;
    return h;
}

double fade(std::size_t i, std::size_t n)
{
    const double edge = 0.005 * kRate;  // 5 ms
    double in = static_cast<double>(i) / edge;
    double out = static_cast<double>(n - 1 - i) / (4 * edge);
    return std::fmin(1.0, std::fmin(in, out));
}

bool make(const std::string& name, const std::string& kind, double ms, double f0, double f1,
          double gain, std::vector<double>& out)
{
    std::size_t n = static_cast<std::size_t>(ms * kRate / 1000.0);
    if (n < 16 || gain <= 0.0 || gain > 1.0) return false;
    Noise noise{name_seed(name)};
    out.assign(n, 0.0);
    double phase = 0.0, low = 0.0;
    if (kind == "loop") {
        // Whole cycles of both the tone and the beat in the length.
        double cycles = std::fmax(1.0, std::round(f0 * static_cast<double>(n) / kRate));
        double beats = std::round(f1 * static_cast<double>(n) / kRate);
        for (std::size_t i = 0; i < n; ++i) {
            double t = static_cast<double>(i) / static_cast<double>(n);
            double beat = 0.75 + 0.25 * std::cos(2 * kPi * beats * t);
            out[i] = gain * beat *
                     (0.8 * std::sin(2 * kPi * cycles * t) + 0.2 * std::sin(6 * kPi * cycles * t));
        }
        return true;
    }
    const double alpha = 1.0 - std::exp(-2 * kPi * f0 / kRate);
    for (std::size_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / static_cast<double>(n);
        double f = f0 + (f1 - f0) * t;
        double v = 0.0;
        if (kind == "tone" || kind == "square") {
            phase += 2 * kPi * f / kRate;
            v = std::sin(phase);
            if (kind == "square") v = v >= 0 ? 0.6 : -0.6;
            v *= fade(i, n);
        } else if (kind == "noise") {
            low += alpha * (noise.next() - low);
            v = 2.5 * low * fade(i, n);
        } else if (kind == "burst") {
            low += alpha * (noise.next() - low);
            phase += 2 * kPi * f1 * (1.0 - 0.5 * t) / kRate;
            v = (2.0 * low + 0.4 * std::sin(phase)) * std::exp(-4.0 * t) * fade(i, n);
        } else if (kind == "beeps") {
            int count = static_cast<int>(f1) > 0 ? static_cast<int>(f1) : 1;
            double slot = t * count;
            double within = slot - std::floor(slot);
            phase += 2 * kPi * f0 / kRate;
            v = within < 0.6 ? std::sin(phase) * std::fmin(1.0, std::fmin(within, 0.6 - within) * 40)
                             : 0.0;
        } else {
            return false;
        }
        out[i] = gain * std::fmax(-1.0, std::fmin(1.0, v));
    }
    return true;
}

void put16(std::FILE* f, std::uint32_t v)
{
    std::fputc(static_cast<int>(v & 0xff), f);
    std::fputc(static_cast<int>((v >> 8) & 0xff), f);
}

void put32(std::FILE* f, std::uint32_t v)
{
    put16(f, v & 0xffff);
    put16(f, v >> 16);
}

bool write_wave(const std::string& path, const std::vector<double>& samples)
{
    std::string temp = path + ".tmp";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    put32(f, 36 + data_bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    put16(f, 1);  // PCM
    put16(f, 1);  // mono
    put32(f, kRate);
    put32(f, kRate * 2);
    put16(f, 2);
    put16(f, 16);
    std::fwrite("data", 1, 4, f);
    put32(f, data_bytes);
    for (double s : samples) {
        auto v = static_cast<std::int16_t>(std::lround(s * 32767.0));
        put16(f, static_cast<std::uint16_t>(v));
    }
    bool ok = !std::ferror(f);
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "C");
    if (argc != 3) {
        std::fprintf(stderr, "usage: wavgen LIST OUTDIR\n");
        return 2;
    }
    std::FILE* list = std::fopen(argv[1], "rb");
    if (!list) {
        std::fprintf(stderr, "wavgen: cannot open %s\n", argv[1]);
        return 1;
    }
    char line[512];
    int number = 0, made = 0, failed = 0;
    std::vector<double> samples;
    while (std::fgets(line, sizeof line, list)) {
        ++number;
        char name[64], kind[16];
        double ms, f0, f1, gain;
        char* p = line + std::strspn(line, " \t");
        if (*p == '#' || *p == '\n' || *p == '\r' || *p == '\0') continue;
        if (std::sscanf(p, "%63s %15s %lf %lf %lf %lf", name, kind, &ms, &f0, &f1, &gain) != 6 ||
            std::strpbrk(name, "/\\") || !make(name, kind, ms, f0, f1, gain, samples)) {
            std::fprintf(stderr, "%s:%d: bad sample line\n", argv[1], number);
            ++failed;
            continue;
        }
        if (!write_wave(std::string(argv[2]) + "/" + name, samples)) {
            std::fprintf(stderr, "wavgen: cannot write %s/%s\n", argv[2], name);
            ++failed;
            continue;
        }
        ++made;
    }
    std::fclose(list);
    std::printf("wavgen: %d samples\n", made);
    return failed ? 1 : 0;
}
