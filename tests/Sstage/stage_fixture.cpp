/*
 * Builds the small wave files and the opened stage that the sound tests run on. SetUp writes
 * samples into a fresh folder, makes a search path over it, picks the fake mixer or the loopback
 * device, and only then opens and activates the session. TearDown undoes this while the folder
 * still exists, since the folder is a member and goes with the fixture object.
 */
#include "stage_fixture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fake_mixer.h"
#include "Sstage/sjournal.h"

namespace {

// Low byte first, as RIFF files want it; bits above the sixteenth are dropped.
void put16(std::vector<std::uint8_t>& b, std::uint32_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v)
{
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

}  // namespace

std::vector<std::uint8_t> tone_wave(double seconds, double hz, std::int32_t rate)
{
    const auto frames = static_cast<std::uint32_t>(seconds * rate);
    const auto r = static_cast<std::uint32_t>(rate);
    std::vector<std::uint8_t> b = {'R', 'I', 'F', 'F'};
    // The RIFF size leaves out the eight bytes up to its own end, so it counts 36 bytes of header
    // and two per frame: one second at 22050 gives 36 + 44100 = 44136.
    put32(b, 36 + frames * 2);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(b, 16);
    put16(b, 1);
    put16(b, 1);
    put32(b, r);
    put32(b, r * 2);
    put16(b, 2);
    put16(b, 16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put32(b, frames * 2);
    for (std::uint32_t i = 0; i < frames; ++i) {
        double s = std::sin(2.0 * M_PI * hz * i / rate) * 16000.0;
        put16(b, static_cast<std::uint32_t>(static_cast<std::int16_t>(s)) & 0xffff);
    }
    return b;
}

Temp_folder::Temp_folder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "sstageXXXXXX").string();
    // mkdtemp writes the real name over the X's, so it needs a writable, zero-terminated copy. On
    // failure path stays empty, which SetUp checks.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data())) path = std::string(buffer.data()) + "/";
}

Temp_folder::~Temp_folder()
{
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    if (!path.empty()) std::filesystem::remove_all(path, ec);
}

void Temp_folder::write(const std::string& name, const std::vector<std::uint8_t>& bytes) const
{
    std::ofstream out(path + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string Temp_folder::read(const std::string& name) const
{
    std::ifstream in(path + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Stage_test::SetUp()
{
    ASSERT_FALSE(folder.path.empty());
    fileio_setup();
    for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"}) folder.write(name, tone_wave(1.0));
    folder.write("short.wav", tone_wave(0.1));
    samples = new_spath(folder.path.c_str(), nullptr);
    ASSERT_NE(samples, nullptr);
    fake.reset();
    // A test that wants the loopback device must set real before this runs.
    if (real) {
        mixer_use_loopback(22050);
        sstage_set_mixer(nullptr);
    } else {
        sstage_set_mixer(&fake_mixer_ops());
    }
    ASSERT_EQ(sstage_open_session(), 1);
    ASSERT_EQ(sstage_activate(), 1);
    sstage_set_sample_dir(samples);
    sstage_set_default_attenuation(1024, 10000 * 1024);
    sstage_set_volume(1.0f);
    sstage_set_velocity_scale(1.0f);
    const GVector origin = {0, 0, 0}, front = {0, 0, 4096}, up = {0, 4096, 0};
    sstage_set_listener(0, &origin, &front, &up, nullptr);
}

void Stage_test::TearDown()
{
    sstage_stop_journal();
    sstage_free_all();
    sstage_shutdown();
    sstage_set_mixer(nullptr);
    mixer_use_loopback(0);
    free_spath(samples);
}

std::uint32_t Stage_test::at(std::int32_t handle, std::int32_t x, std::int32_t y, std::int32_t z,
                             std::int32_t priority, std::int32_t loops, std::int32_t flags)
{
    // World units become 1024 position steps each, so x = 3 is passed as 3072.
    const GVector p = {x * 1024, y * 1024, z * 1024};
    std::uint32_t id = sstage_make_inst(handle, flags, 0, 1.0f, &p, priority, loops);
    EXPECT_NE(id, 0u);
    sstage_play_inst(id);
    return id;
}
