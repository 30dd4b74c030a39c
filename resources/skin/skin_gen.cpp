// Build tool: draws the skin images described in skin.txt and writes them as PNG byte arrays into a
// C++ source file of the resources library. Usage: skin_gen skin.txt out.cpp
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Canvas {
    int w = 0, h = 0;
    std::vector<uint32_t> px;  // 0xAARRGGBB
    Canvas(int width, int height, uint32_t fill) : w(width), h(height), px(size_t(width) * height, fill) {}
    void Set(int x, int y, uint32_t c) {
        if (x >= 0 && y >= 0 && x < w && y < h) px[size_t(y) * w + x] = c;
    }
    void Rect(int l, int t, int r, int b, uint32_t c) {
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x) Set(x, y, c);
    }
    void Disc(double cx, double cy, double rad, uint32_t c) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= rad) Set(x, y, c);
    }
};

uint32_t Opaque(uint32_t rgb) { return 0xFF000000u | rgb; }
uint32_t Darker(uint32_t rgb) {
    uint32_t r = (rgb >> 16 & 0xFF) * 3 / 5, g = (rgb >> 8 & 0xFF) * 3 / 5, b = (rgb & 0xFF) * 3 / 5;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

// Draws one shape into the cell (l, t, l + cw, t + ch).
void DrawShape(Canvas& c, const std::string& shape, uint32_t rgb, int count, int l, int t, int cw, int ch,
               double grow) {
    const double cx = l + cw / 2.0, cy = t + ch / 2.0, rad = std::min(cw, ch) / 2.0 - 1;
    if (shape == "disc" || shape == "frames") {
        c.Disc(cx, cy, rad * grow, Darker(rgb));
        c.Disc(cx, cy, rad * grow - 1, Opaque(rgb));
    } else if (shape == "ring") {
        c.Disc(cx, cy, rad, Opaque(rgb));
        c.Disc(cx, cy, rad * 0.55, 0);
    } else if (shape == "square") {
        c.Rect(l + 1, t + 1, l + cw - 1, t + ch - 1, Darker(rgb));
        c.Rect(l + 2, t + 2, l + cw - 2, t + ch - 2, Opaque(rgb));
    } else if (shape == "bars") {
        const int bw = std::max(1, cw / 4);
        for (int i = 0; i < 3; ++i) {
            const int bh = ch * (i + 1) / 3;
            c.Rect(l + i * (bw + 1) + 1, t + ch - bh, l + i * (bw + 1) + 1 + bw, t + ch,
                   i < count ? Opaque(rgb) : 0xFFD0D0D0u);
        }
    } else if (shape == "picture") {
        c.Disc(cx, t + ch * 0.35, ch * 0.2, Opaque(rgb));
        c.Disc(cx, t + ch * 1.0, ch * 0.42, Opaque(rgb));
    } else if (shape == "sprite") {
        for (int y = t; y < t + ch; ++y) {
            const uint32_t v = 0xF0 - (y - t) * 0x50 / std::max(1, ch);
            c.Rect(l + 2, y, l + cw - 2, y + 1, 0xFF000000u | v << 16 | v << 8 | v);
        }
        c.Rect(l, t, l + cw, t + 1, Opaque(rgb));
    } else if (shape == "arrows") {
        const int half = cw / 2;
        for (int y = 0; y < ch; ++y) {
            const int d = std::abs(y - ch / 2);
            for (int x = 0; x < half; ++x) {
                if (x >= half / 4 + d / 2 && x < half - 1) c.Set(l + x, t + y, Opaque(rgb));             // left
                if (half - 1 - x >= half / 4 + d / 2 && x > 0) c.Set(l + half + x, t + y, Opaque(rgb));  // right
            }
        }
    } else if (shape == "band") {
        for (int x = l; x < l + cw; ++x) {
            const uint32_t a = 0x40 + 0xBF * (x - l) / std::max(1, cw);
            c.Rect(x, t, x + 1, t + ch, a << 24 | (rgb & 0xFFFFFF));
        }
    } else if (shape == "splash") {
        c.Rect(l, t, l + cw, t + ch, Opaque(rgb));
        c.Disc(cx, cy, rad * 0.6, 0xFFFFFFFFu);
        c.Disc(cx, cy, rad * 0.45, Opaque(rgb));
    }
}

Canvas Draw(int w, int h, const std::string& bg, const std::string& shape, uint32_t rgb, int count) {
    Canvas c(w, h, bg == "none" ? 0u : Opaque(std::stoul(bg, nullptr, 16)));
    if (shape == "frames") {
        const int fw = w / std::max(1, count);
        for (int i = 0; i < count; ++i) DrawShape(c, shape, rgb, count, i * fw, 0, fw, h, 0.4 + 0.6 * (i + 1) / count);
    } else {
        DrawShape(c, shape, rgb, count, 0, 0, w, h, 1.0);
    }
    return c;
}

void WriteChunk(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

std::vector<uint8_t> EncodePng(const Canvas& c) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, WriteChunk, nullptr);
    png_set_IHDR(png, info, c.w, c.h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(c.w) * 4);
    for (int y = 0; y < c.h; ++y) {
        for (int x = 0; x < c.w; ++x) {
            const uint32_t p = c.px[size_t(y) * c.w + x];
            row[x * 4] = p >> 16 & 0xFF;
            row[x * 4 + 1] = p >> 8 & 0xFF;
            row[x * 4 + 2] = p & 0xFF;
            row[x * 4 + 3] = p >> 24;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: skin_gen skin.txt out.cpp\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    std::ostringstream code, table;
    std::string line;
    int lineNo = 0, count = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        std::string ids, size, bg, shape, colour;
        int n = 3;
        if (!(f >> ids >> size >> bg >> shape >> colour)) {
            std::cerr << argv[1] << ":" << lineNo << ": bad line\n";
            return 1;
        }
        f >> n;
        const int w = std::stoi(size.substr(0, size.find('x'))), h = std::stoi(size.substr(size.find('x') + 1));
        const uint32_t rgb = std::stoul(colour, nullptr, 16);
        std::vector<std::pair<int, Canvas>> images;
        const auto slash = ids.find('/');
        images.emplace_back(std::stoi(ids.substr(0, slash)), Draw(w, h, bg, shape, rgb, n));
        if (slash != std::string::npos)
            images.emplace_back(std::stoi(ids.substr(slash + 1)), Draw(w * 3 / 4, h * 3 / 4, bg, shape, rgb, n));
        for (auto& [id, canvas] : images) {
            const auto bytes = EncodePng(canvas);
            if (bytes.empty()) return 1;
            code << "const unsigned char kImage" << id << "[] = {";
            for (size_t i = 0; i < bytes.size(); ++i) code << (i % 24 ? "" : "\n") << int(bytes[i]) << ",";
            code << "};\n";
            table << "    {" << id << ", kImage" << id << ", sizeof(kImage" << id << ")},\n";
            ++count;
        }
    }
    std::ofstream out(argv[2]);
    out << "// Generated by skin_gen from skin.txt. Do not edit.\n#include \"resources/images.h\"\n\n"
        << "namespace res {\nnamespace {\n"
        << code.str() << "}  // namespace\n\n"
        << "const ImageResource kImageResources[] = {\n"
        << table.str() << "};\n"
        << "const size_t kImageResourceCount = " << count << ";\n\n}  // namespace res\n";
    return out ? 0 : 1;
}
