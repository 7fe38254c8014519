// The rasteriser benchmark's scene drawn by an OpenGL ES 3 implementation, for
// comparison: reads a scene file written by `bench_raster --scene-out`, puts
// its textures into one atlas, and draws every triangle in one call into a
// 565 render buffer through a surfaceless EGL context. Prints milliseconds per
// frame, best of several rounds, each round many frames ended by one finish.
//
//   bench_gles_scene SCENE [--size=WxH] [--filter=nearest|linear] [--frames=N]
//                    [--rounds=N] [--picture=FILE.ppm]
//
// --size draws the scene scaled to another frame size (the scene's own by
// default); --picture writes the last frame. The thread count is the
// implementation's own setting (LP_NUM_THREADS for a software one), read from
// the environment. Run with EGL_PLATFORM=surfaceless.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The texels are stored row by row with no padding. read_scene pushes exactly w * h of them before
// it keeps a texture, and make_atlas indexes by y * w + x on the strength of that.
struct Texture {
    int w = 0, h = 0;
    std::vector<std::uint16_t> px;
};

// Positions are in pixels of the scene's own target size. Both colours are packed with alpha in
// the top byte, then red, green and blue; of the specular one only that top byte is used later, as
// the fog factor.
struct Vertex {
    float sx, sy, rhw;
    std::uint32_t color, specular;
    float tu, tv;
};

// The texture index and the shading mode are kept per triangle, because the file may change either
// state between two triangles.
struct Tri {
    int texture;
    bool flat;
    Vertex v[3];
};

// These states hold for the whole scene: a later record overwrites an earlier one, even for
// triangles already read, since everything is drawn in one call with one set of uniforms.
struct Scene {
    int width = 0, height = 0;
    std::uint32_t clear = 0, fog = 0;
    bool perspective = true, modulate = true, linear = false, fog_on = false;
    std::vector<Texture> textures;
    std::vector<Tri> tris;
};

// Scene files are outside input: every field is checked, sizes are bounded.
constexpr int kMaxTextures = 64, kMaxTexSize = 1024, kMaxSize = 8192;
constexpr std::size_t kMaxTris = 1 << 22;

// The result is false in every case, so the reader can report and give up in one return statement.
bool fail(int line, const std::string& what) {
    std::fprintf(stderr, "scene line %d: %s\n", line, what.c_str());
    return false;
}

// The length and digit tests come before strtoul because that function would also take a sign,
// leading blanks or a 0x prefix. The callers ask for at most 8 digits, so the value fits 32 bits;
// out is untouched on failure.
bool hex(const std::string& s, std::size_t digits, std::uint32_t& out) {
    if (s.size() != digits || s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    out = std::uint32_t(std::strtoul(s.c_str(), nullptr, 16));
    return true;
}

// Reads one record per line, with the selected texture and the shading mode carried from line to
// line. On failure the scene may be left partly filled, so the caller must not draw it.
bool read_scene(const char* path, Scene& sc) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "cannot open %s\n", path);
        return false;
    }
    std::string text;
    // n is the line last asked for, used in messages; current stays -1 until a state record
    // selects a texture.
    int n = 0, current = -1;
    bool flat = false, ended = false;
    // The count goes up before the read, so a missing line is reported under the number it would
    // have had. clear() is needed because parsing the previous line to its end leaves stream flags
    // set, which str() does not reset.
    auto next = [&](std::istringstream& ls) {
        ++n;
        if (!std::getline(in, text)) return false;
        ls.clear();
        ls.str(text);
        return true;
    };
    std::istringstream ls;
    if (!next(ls) || text != "korv-raster-scene 1") return fail(n, "not a scene file of version 1");
    // Reading stops at the end record, and lines after it are not looked at.
    while (!ended && next(ls)) {
        std::string kind, a, b;
        ls >> kind;
        if (kind == "target") {
            int bpp = 0;
            if (!(ls >> sc.width >> sc.height >> bpp) || sc.width < 1 || sc.height < 1 || sc.width > kMaxSize ||
                sc.height > kMaxSize || bpp != 16)
                return fail(n, "bad target");
        } else if (kind == "clear") {
            if (!(ls >> a) || !hex(a, 6, sc.clear)) return fail(n, "bad clear colour");
        } else if (kind == "texture") {
            int id = -1;
            Texture t;
            // An id must equal the number of textures read so far, which makes it the index in the
            // vector too: the first is 0, the next 1, with no gaps or repeats.
            if (!(ls >> id >> t.w >> t.h >> a) || a != "rgb565" || id != int(sc.textures.size()) ||
                id >= kMaxTextures || t.w < 1 || t.h < 1 || t.w > kMaxTexSize || t.h > kMaxTexSize)
                return fail(n, "bad texture header (ids in order from 0, rgb565, at most 1024 square)");
            for (int y = 0; y < t.h; ++y) {
                // Each texture row is a line of its own, loaded into the same stream that held the
                // header. The line count moves along, so a bad texel is reported at its row.
                if (!next(ls)) return fail(n, "texture rows missing");
                for (int x = 0; x < t.w; ++x) {
                    std::uint32_t v;
                    if (!(ls >> a) || !hex(a, 4, v)) return fail(n, "bad texel");
                    t.px.push_back(std::uint16_t(v));
                }
            }
            sc.textures.push_back(std::move(t));
        } else if (kind == "state") {
            // A missing value leaves b empty, which matches none of the accepted pairs and so ends
            // in an error.
            ls >> a >> b;
            if (a == "perspective" && (b == "0" || b == "1")) sc.perspective = b == "1";
            else if (a == "shade" && (b == "flat" || b == "gouraud")) flat = b == "flat";
            else if (a == "map" && (b == "decal" || b == "modulate")) sc.modulate = b == "modulate";
            else if (a == "filter" && (b == "nearest" || b == "linear")) sc.linear = b == "linear";
            else if (a == "address" && b == "wrap") {}
            else if (a == "fog" && b == "vertex") {
                // The colour is a third word on the line, and a is reused to hold it.
                if (!(ls >> a) || !hex(a, 6, sc.fog)) return fail(n, "bad fog colour");
                sc.fog_on = true;
            } else if (a == "texture") {
                char* e = nullptr;
                const long id = std::strtol(b.c_str(), &e, 10);
                // Any character left after the number, as in 12x, is refused. A number too large
                // for long is clamped by strtol and then fails the range test.
                if (b.empty() || *e || id < 0 || id >= long(sc.textures.size())) return fail(n, "unknown texture");
                current = int(id);
            } else {
                return fail(n, "unknown or unsupported state (addressing other than wrap is not drawn)");
            }
        } else if (kind == "tri") {
            // With this test a stored triangle always has a valid texture index, which gl_vertices
            // uses unchecked.
            if (current < 0) return fail(n, "triangle before any texture");
            if (sc.tris.size() >= kMaxTris) return fail(n, "too many triangles");
            Tri t{current, flat, {}};
            for (Vertex& v : t.v) {
                // The depth has to be read to reach the fields behind it, but it is dropped:
                // triangles cover each other in file order.
                float sz;
                if (!(ls >> v.sx >> v.sy >> sz >> v.rhw >> a >> b >> v.tu >> v.tv) || !hex(a, 8, v.color) ||
                    !hex(b, 8, v.specular))
                    return fail(n, "bad vertex");
            }
            sc.tris.push_back(t);
        } else if (kind == "end") {
            ended = true;
        } else {
            return fail(n, "unknown record '" + kind + "'");
        }
    }
    // A file cut off between two records would otherwise pass as a shorter scene.
    if (!ended) return fail(n, "no end record");
    // The target record sets width and height together, so one test covers both. main divides by
    // them.
    if (sc.width < 1) return fail(n, "no target");
    return true;
}

// The atlas: a row of tiles, each texture with a one-texel border taken from
// its opposite edges, so that wrapped bilinear samples at a tile's edge read
// the right neighbours. Tile k spans texels (x0 + 1 .. x0 + w, 1 .. h).
struct Atlas {
    int w = 0, h = 0;
    std::vector<std::uint16_t> px;
    std::vector<int> x0;
};

// The tiles are placed first, because the row length of the atlas must be known before a texel can
// be written. Textures 64 and 32 wide get x0 = 0 and 66, and the atlas is 66 + 34 = 100 wide.
Atlas make_atlas(const Scene& sc) {
    Atlas a;
    for (const Texture& t : sc.textures) {
        a.x0.push_back(a.w);
        a.w += t.w + 2;
        a.h = std::max(a.h, t.h + 2);
    }
    // The zeros remain only below tiles shorter than the tallest one, where no sample reaches.
    a.px.assign(std::size_t(a.w) * a.h, 0);
    for (std::size_t k = 0; k < sc.textures.size(); ++k) {
        const Texture& t = sc.textures[k];
        // Subtracting 1 skips the border, and adding the size keeps the remainder from going
        // negative. For a height of 4, atlas rows 0 to 5 take texture rows 3, 0, 1, 2, 3, 0.
        for (int y = 0; y < t.h + 2; ++y)
            for (int x = 0; x < t.w + 2; ++x)
                a.px[std::size_t(y) * a.w + a.x0[k] + x] =
                    t.px[std::size_t((y - 1 + t.h) % t.h) * t.w + std::size_t((x - 1 + t.w) % t.w)];
    }
    return a;
}

// Multiplying by w undoes the division the GL does later, so the point stays at its given pixel
// while the varyings are interpolated with perspective. For width 640, x = 160 gives -0.5; with
// rhw 0.25, w is 4 and clip x is -2, which divides back to -0.5. With w = 1 the interpolation is
// linear on the screen.
const char* kVertexShader = R"(#version 300 es
uniform vec2 size;
uniform float perspective;
in vec2 pos;
in float rhw;
in vec4 color;
in float fog;
in vec2 uv;
in vec4 tile;
out vec4 v_color;
out float v_fog;
out vec2 v_uv;
flat out vec4 v_tile;
void main() {
    // The frame's top row is row 0; clip w is the eye depth for perspective.
    float w = perspective > 0.5 ? 1.0 / rhw : 1.0;
    vec2 ndc = vec2(pos.x / size.x * 2.0 - 1.0, 1.0 - pos.y / size.y * 2.0);
    gl_Position = vec4(ndc * w, 0.0, w);
    v_color = color;
    v_fog = fog;
    v_uv = uv;
    v_tile = tile;
}
)";

// fract does the wrapping inside a tile, for negative coordinates too. With x0 = 66 and a width of
// 64, u = 1.25 lands at 66 + 1 + 0.25 * 64 = 83. The position is highp because mediump may be too
// coarse for a wide atlas. A fog factor of 1 keeps the texture colour and 0 gives the fog colour.
const char* kFragmentShader = R"(#version 300 es
precision mediump float;
uniform sampler2D atlas;
uniform vec2 atlas_size;
uniform float modulate;
uniform vec3 fog_color;
in vec4 v_color;
in float v_fog;
in vec2 v_uv;
flat in vec4 v_tile;
out vec4 frag;
void main() {
    highp vec2 t = v_tile.xy + 1.0 + fract(v_uv) * v_tile.zw;
    vec3 c = texture(atlas, t / atlas_size).rgb;
    if (modulate > 0.5) c *= v_color.rgb;
    frag = vec4(mix(fog_color, c, v_fog), 1.0);
}
)";

// Needs a current context. A shader that does not compile ends the process, so the callers can
// attach the result without a test.
GLuint compile(GLenum kind, const char* src) {
    const GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        std::fprintf(stderr, "shader: %s\n", log);
        std::exit(1);
    }
    return s;
}

// This is the layout of the vertex buffer: the attr calls in main must agree with the type and
// count of each field.
struct GlVertex {
    float pos[2], rhw, fog, uv[2], tile[4];
    std::uint8_t color[4];
};

// Writes three vertices per triangle in file order, as GL_TRIANGLES without indices expects. The
// tile is the same in all three, so the flat varying does not depend on which vertex supplies it.
std::vector<GlVertex> gl_vertices(const Scene& sc, const Atlas& atlas, float scale_x, float scale_y) {
    std::vector<GlVertex> out;
    out.reserve(sc.tris.size() * 3);
    for (const Tri& t : sc.tris) {
        const Texture& tex = sc.textures[std::size_t(t.texture)];
        for (const Vertex& v : t.v) {
            // Flat shading is done by giving all three corners the first one's colour, so
            // interpolation yields a constant.
            const std::uint32_t c = t.flat ? t.v[0].color : v.color;
            // The shader divides by rhw, so zero and negative values are replaced by a tiny
            // positive one. The colour is reordered from packed ARGB to the bytes R, G, B, A:
            // 0xFF804020 becomes 128, 64, 32, 255.
            GlVertex g{{v.sx * scale_x, v.sy * scale_y},
                       v.rhw > 0 ? v.rhw : 1e-6f,
                       float(v.specular >> 24) / 255.0f,
                       {v.tu, v.tv},
                       {float(atlas.x0[std::size_t(t.texture)]), 0.0f, float(tex.w), float(tex.h)},
                       {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c), std::uint8_t(c >> 24)}};
            out.push_back(g);
        }
    }
    return out;
}

// Leaves the context current on the calling thread, which every GL call after it relies on.
bool open_egl() {
    EGLDisplay dpy = EGL_NO_DISPLAY;
    auto get_platform_display =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (get_platform_display) dpy = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    // Reached both when the extension function is absent and when it yields no display.
    if (dpy == EGL_NO_DISPLAY) dpy = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (dpy == EGL_NO_DISPLAY || !eglInitialize(dpy, nullptr, nullptr)) {
        std::fprintf(stderr, "no EGL display\n");
        return false;
    }
    // The surface type must be named although no surface is made: its default asks for window
    // support, which a surfaceless display may not offer.
    const EGLint config_attrs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
    EGLConfig config;
    EGLint count = 0;
    if (!eglBindAPI(EGL_OPENGL_ES_API) || !eglChooseConfig(dpy, config_attrs, &config, 1, &count) || count < 1) {
        std::fprintf(stderr, "no OpenGL ES 3 configuration\n");
        return false;
    }
    const EGLint context_attrs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    EGLContext ctx = eglCreateContext(dpy, config, EGL_NO_CONTEXT, context_attrs);
    // Without a surface there is no default framebuffer to draw to, so main must bind its own
    // before drawing.
    if (ctx == EGL_NO_CONTEXT || !eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) {
        std::fprintf(stderr, "no surfaceless OpenGL ES 3 context\n");
        return false;
    }
    return true;
}

// Reads whatever framebuffer is bound, so it must run while main's is. Four bytes per pixel keep
// the rows free of padding; the fourth is left out of the file. The result of fclose counts, as
// buffered data may fail to be written only then.
bool write_ppm(const char* path, int w, int h) {
    std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", w, h);
    for (int y = h - 1; y >= 0; --y)  // GL's row 0 is the bottom one
        for (int x = 0; x < w; ++x) std::fwrite(&rgba[(std::size_t(y) * w + x) * 4], 1, 3, f);
    return std::fclose(f) == 0;
}

// Matches the name only when '=' follows at once, so --sizes=1 is not --size. The value points
// into the argument itself and is left alone when there is no match.
bool option(const char* arg, const char* name, const char*& value) {
    const std::size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0 || arg[n] != '=') return false;
    value = arg + n + 1;
    return true;
}

}  // namespace

// Returns 2 for bad arguments and 1 when reading, setting up or drawing fails. The scene is read
// before EGL is opened, since nothing in the parser needs a context.
int main(int argc, char** argv) {
    const char *scene_path = nullptr, *picture = nullptr, *v = nullptr;
    // A width of 0 means that no size was given, and a filter of -1 that the scene's own is kept.
    int width = 0, height = 0, frames = 100, rounds = 5, filter = -1;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (option(a, "--size", v)) {
            if (std::sscanf(v, "%dx%d", &width, &height) != 2 || width < 1 || height < 1 || width > kMaxSize ||
                height > kMaxSize) {
                std::fprintf(stderr, "bad --size %s\n", v);
                return 2;
            }
        } else if (option(a, "--filter", v) && (!std::strcmp(v, "nearest") || !std::strcmp(v, "linear"))) {
            filter = !std::strcmp(v, "linear");
        } else if (option(a, "--frames", v) && (frames = std::atoi(v)) > 0) {
        } else if (option(a, "--rounds", v) && (rounds = std::atoi(v)) > 0) {
        } else if (option(a, "--picture", v)) {
            picture = v;
        } else if (a[0] != '-' && !scene_path) {
            scene_path = a;
        } else {
            // A known option with a bad value also ends here: --frames=0 or --filter=cubic fails
            // its own branch and matches none of the later ones.
            std::fprintf(stderr, "usage: %s SCENE [--size=WxH] [--filter=nearest|linear] [--frames=N] "
                                 "[--rounds=N] [--picture=FILE.ppm]\n", argv[0]);
            return 2;
        }
    }
    if (!scene_path) {
        std::fprintf(stderr, "no scene file given\n");
        return 2;
    }
    Scene sc;
    if (!read_scene(scene_path, sc)) return 1;
    if (filter >= 0) sc.linear = filter == 1;
    if (!width) width = sc.width, height = sc.height;
    if (!open_egl()) return 1;

    GLuint fbo, rb;
    glGenFramebuffers(1, &fbo);
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGB565, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        std::fprintf(stderr, "565 render buffer not complete\n");
        return 1;
    }
    glViewport(0, 0, width, height);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    // Dithering is on by default in OpenGL ES and could change the colours written to a 565
    // buffer.
    glDisable(GL_DITHER);

    const Atlas atlas = make_atlas(sc);
    GLuint tex;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    // Rows are packed 2-byte texels. With the default alignment of 4, an atlas of odd width would
    // be read askew: 67 texels are 134 bytes, but 136 would be stepped over.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB565, atlas.w, atlas.h, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, atlas.px.data());
    const GLint f = sc.linear ? GL_LINEAR : GL_NEAREST;
    // The default minifying filter wants mipmaps, and only level 0 is loaded; without this the
    // texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    const GLuint prog = glCreateProgram();
    glAttachShader(prog, compile(GL_VERTEX_SHADER, kVertexShader));
    glAttachShader(prog, compile(GL_FRAGMENT_SHADER, kFragmentShader));
    glLinkProgram(prog);
    GLint linked = 0;
    glGetProgramiv(prog, GL_LINK_STATUS, &linked);
    if (!linked) {
        std::fprintf(stderr, "shader program does not link\n");
        return 1;
    }
    glUseProgram(prog);
    glUniform2f(glGetUniformLocation(prog, "size"), float(width), float(height));
    glUniform1f(glGetUniformLocation(prog, "perspective"), sc.perspective ? 1.0f : 0.0f);
    glUniform1i(glGetUniformLocation(prog, "atlas"), 0);
    glUniform2f(glGetUniformLocation(prog, "atlas_size"), float(atlas.w), float(atlas.h));
    glUniform1f(glGetUniformLocation(prog, "modulate"), sc.modulate ? 1.0f : 0.0f);
    const std::uint32_t fc = sc.fog_on ? sc.fog : 0;
    glUniform3f(glGetUniformLocation(prog, "fog_color"), float(fc >> 16) / 255.0f, float((fc >> 8) & 255) / 255.0f,
                float(fc & 255) / 255.0f);

    // The vertices are scaled to the same size the shader divides by. A 640x480 scene drawn at
    // 1280x960 has both factors 2, so x = 100 becomes 200.
    const std::vector<GlVertex> verts =
        gl_vertices(sc, atlas, float(width) / float(sc.width), float(height) / float(sc.height));
    GLuint vbo;
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(verts.size() * sizeof(GlVertex)), verts.data(), GL_STATIC_DRAW);
    // An attribute the linker has dropped has location -1 and is skipped. The offset is passed as
    // a pointer because the vertex buffer is bound, and it must be bound when this runs.
    auto attr = [&](const char* name, int n, GLenum type, bool norm, std::size_t offset) {
        const GLint at = glGetAttribLocation(prog, name);
        if (at < 0) return;
        glEnableVertexAttribArray(GLuint(at));
        glVertexAttribPointer(GLuint(at), n, type, norm, sizeof(GlVertex), reinterpret_cast<const void*>(offset));
    };
    attr("pos", 2, GL_FLOAT, false, offsetof(GlVertex, pos));
    attr("rhw", 1, GL_FLOAT, false, offsetof(GlVertex, rhw));
    attr("fog", 1, GL_FLOAT, false, offsetof(GlVertex, fog));
    attr("uv", 2, GL_FLOAT, false, offsetof(GlVertex, uv));
    attr("tile", 4, GL_FLOAT, false, offsetof(GlVertex, tile));
    // Normalised, so that a byte of 255 reaches the shader as 1.0.
    attr("color", 4, GL_UNSIGNED_BYTE, true, offsetof(GlVertex, color));
    glClearColor(float(sc.clear >> 16) / 255.0f, float((sc.clear >> 8) & 255) / 255.0f, float(sc.clear & 255) / 255.0f,
                 1.0f);

    auto draw = [&] {
        glClear(GL_COLOR_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(verts.size()));
    };
    draw();  // the shaders are compiled at the first draw
    // Waits for the first draw, so that none of its work falls into the first timed round.
    glFinish();
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) draw();
        // The wait belongs to the timed span, since draw calls may return before the work is done.
        // 100 frames in 250 ms count as 2.5 ms each.
        glFinish();
        const std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - t0;
        best = std::min(best, ms.count() / frames);
    }
    // GL keeps an error flag until it is asked for, so this one test also catches errors from the
    // setup, before any figure is printed.
    if (glGetError() != GL_NO_ERROR) {
        std::fprintf(stderr, "the implementation reported an error while drawing\n");
        return 1;
    }
    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf("%s | %dx%d %s | %zu triangles | threads %s | %.3f ms per frame (best of %d rounds of %d)\n",
                reinterpret_cast<const char*>(glGetString(GL_RENDERER)), width, height,
                sc.linear ? "linear" : "nearest", sc.tris.size(), threads ? threads : "default", best, rounds, frames);
    // Done after the timing, so the read-back does not count; the buffer still holds the last
    // frame.
    if (picture && !write_ppm(picture, width, height)) {
        std::fprintf(stderr, "cannot write %s\n", picture);
        return 1;
    }
    return 0;
}
