/*
 * Writes 320 x 240 RGB565 frames as an animated GIF, or a single one as a PNG. A clip is opened,
 * given its frames in order through add, then closed. Each add compares the frame with the copy of
 * the last one in previous_, has ChooseColours make a palette for the changed pixels alone, and
 * writes them with it. Failures return false with a message in *error.
 */
#include "clip_writer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <gif_lib.h>
#include <png.h>

namespace {

constexpr int kW = 320;
constexpr int kH = 240;
// ChooseColours stops at 255 boxes, so real colours use indices 0..254 and leave this one free.
constexpr int kTransparent = 255;  // the index of unchanged pixels

// The top bits are repeated in the low ones so that full scale stays full: red 31 gives 248 | 7 =
// 255.
Rgb8 widen(uint16_t v) {
    unsigned r = v >> 11, g = (v >> 5) & 63, b = v & 31;
    return {(uint8_t)(r << 3 | r >> 2), (uint8_t)(g << 2 | g >> 4), (uint8_t)(b << 3 | b >> 2)};
}

// pitch counts bytes, not pixels, so the step is taken on a byte pointer.
const uint16_t* row(const uint16_t* pixels, int pitch, int y) {
    return (const uint16_t*)((const uint8_t*)pixels + (size_t)y * pitch);
}

struct Entry {
    uint16_t value;
    uint32_t count;
};

// The channel of a 565 value on a common 0..63 scale.
int channel(uint16_t v, int axis) {
    if (axis == 0) return (v >> 11) << 1;
    if (axis == 1) return (v >> 5) & 63;
    return (v & 31) << 1;
}

}  // namespace

// Median cut over the distinct values. With 255 or fewer, each ends in a box of its own and keeps
// its exact colour; an empty list gives no colours and an index of zeros.
std::vector<Rgb8> ChooseColours(const std::vector<uint16_t>& values, std::vector<uint8_t>* index) {
    std::vector<uint32_t> histogram(65536, 0);
    for (uint16_t v : values) ++histogram[v];
    std::vector<Entry> entries;
    for (uint32_t v = 0; v < 65536; ++v)
        if (histogram[v]) entries.push_back({(uint16_t)v, histogram[v]});

    // Boxes are ranges of `entries`; the box with the widest channel range
    // (weighted by its pixel count) is split at its median until there are
    // 255 boxes or none can be split.
    struct Box {
        size_t begin, end;
        int axis;      // the channel with the widest range
        double score;  // that range weighted by the pixel count; 0: cannot split
    };
    auto make_box = [&](size_t begin, size_t end) {
        Box b = {begin, end, 0, 0};
        int best = -1;
        uint64_t count = 0;
        for (size_t i = begin; i < end; ++i) count += entries[i].count;
        for (int a = 0; a < 3; ++a) {
            int lo = 64, hi = -1;
            for (size_t i = begin; i < end; ++i) {
                lo = std::min(lo, channel(entries[i].value, a));
                hi = std::max(hi, channel(entries[i].value, a));
            }
            if (hi - lo > best) {
                best = hi - lo;
                b.axis = a;
            }
        }
        // A box of one value keeps score 0 and is not picked. Distinct values differ in some
        // channel, so larger boxes score above 0.
        if (end - begin >= 2) b.score = (best + 1) * std::sqrt((double)count);
        return b;
    };
    std::vector<Box> boxes;
    if (!entries.empty()) boxes.push_back(make_box(0, entries.size()));
    while (boxes.size() < kTransparent) {
        int pick = -1;
        double pick_score = 0;
        for (size_t i = 0; i < boxes.size(); ++i)
            if (boxes[i].score > pick_score) {
                pick_score = boxes[i].score;
                pick = (int)i;
            }
        if (pick < 0) break;
        Box b = boxes[pick];
        const int pick_axis = b.axis;
        // Only this box's range is reordered, so the other boxes stay valid. Ties fall back to the
        // value, which makes the palette repeatable.
        std::sort(entries.begin() + (long)b.begin, entries.begin() + (long)b.end, [&](const Entry& x, const Entry& y) {
            return channel(x.value, pick_axis) != channel(y.value, pick_axis)
                       ? channel(x.value, pick_axis) < channel(y.value, pick_axis)
                       : x.value < y.value;
        });
        uint64_t total = 0, half = 0;
        for (size_t e = b.begin; e < b.end; ++e) total += entries[e].count;
        size_t cut = b.begin + 1;
        // Stopping before the last entry leaves both halves at least one. Counts 5, 1, 1 cut after
        // the first (10 >= 7); counts 1, 1, 6 cut before the last.
        for (size_t e = b.begin; e + 1 < b.end; ++e) {
            half += entries[e].count;
            cut = e + 1;
            if (half * 2 >= total) break;
        }
        boxes[pick] = make_box(b.begin, cut);
        boxes.push_back(make_box(cut, b.end));
    }

    std::vector<Rgb8> colours;
    index->assign(65536, 0);
    for (const Box& b : boxes) {
        // Weighting by pixel count pulls the average towards the commoner shades; n is above 0
        // because no box is empty.
        double r = 0, g = 0, bl = 0, n = 0;
        for (size_t e = b.begin; e < b.end; ++e) {
            Rgb8 c = widen(entries[e].value);
            r += (double)c.r * entries[e].count;
            g += (double)c.g * entries[e].count;
            bl += (double)c.b * entries[e].count;
            n += entries[e].count;
            (*index)[entries[e].value] = (uint8_t)colours.size();
        }
        colours.push_back({(uint8_t)std::lround(r / n), (uint8_t)std::lround(g / n), (uint8_t)std::lround(bl / n)});
    }
    return colours;
}

// Covers a clip that was not closed or whose open failed half way; an error here is dropped.
GifClip::~GifClip() {
    if (gif_) EGifCloseFile(gif_, nullptr);
}

bool GifClip::open(const std::string& path, int scale, std::string* error) {
    // Opened here rather than by giflib, which would make the file
    // readable by its owner alone.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    int code = 0;
    // From here on gif_ owns the descriptor and EGifCloseFile closes it; if this fails, it must be
    // closed by hand.
    gif_ = EGifOpenFileHandle(fd, &code);
    if (!gif_) {
        ::close(fd);
        *error = "cannot write " + path + ": " + GifErrorString(code);
        return false;
    }
    scale_ = scale;
    // The loop and graphics control extensions need GIF89a, and the version goes out with the
    // screen descriptor, so it is set first.
    EGifSetGifVersion(gif_, true);
    // No global colour table: every frame brings its own.
    if (EGifPutScreenDesc(gif_, kW * scale, kH * scale, 8, 0, nullptr) == GIF_ERROR) {
        *error = std::string("GIF: ") + GifErrorString(gif_->Error);
        return false;
    }
    // Loop forever.
    static unsigned char app[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    static unsigned char loop[] = {1, 0, 0};
    if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif_, sizeof app, app) == GIF_ERROR ||
        EGifPutExtensionBlock(gif_, sizeof loop, loop) == GIF_ERROR || EGifPutExtensionTrailer(gif_) == GIF_ERROR) {
        *error = std::string("GIF: ") + GifErrorString(gif_->Error);
        return false;
    }
    return true;
}

bool GifClip::add(const uint16_t* pixels, int pitch, double delay_cs, std::string* error) {
    // Only the pixels that differ from the last frame are stored, inside
    // their bounding box; the rest of the box is transparent.
    bool first = previous_.empty();
    // The first frame has nothing to be compared with, so it is stored whole, even pixels that
    // equal this 0 fill.
    if (first) previous_.assign((size_t)kW * kH, 0);
    int x0 = kW, y0 = kH, x1 = -1, y1 = -1;
    std::vector<uint16_t> changed;
    for (int y = 0; y < kH; ++y) {
        const uint16_t* src = row(pixels, pitch, y);
        for (int x = 0; x < kW; ++x) {
            if (!first && src[x] == previous_[(size_t)y * kW + x]) continue;
            changed.push_back(src[x]);
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
    }
    // The tiny image still carries its delay, so the clip keeps its timing.
    if (x1 < 0) x0 = y0 = x1 = y1 = 0;  // nothing changed: one see-through pixel
    std::vector<uint8_t> index;
    std::vector<Rgb8> colours = ChooseColours(changed, &index);

    // Rounding the running total keeps errors from adding up: delays of 2.5 go out as 3, 2, 3, 2,
    // ten in all.
    time_cs_ += delay_cs;
    long delay = std::lround(time_cs_) - written_cs_;
    written_cs_ += delay;
    GraphicsControlBlock gcb = {};
    // The earlier picture must stay on screen, because transparent pixels show it through.
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.UserInputFlag = false;
    gcb.DelayTime = (int)delay;
    gcb.TransparentColor = kTransparent;
    GifByteType ext[4];
    size_t n = EGifGCBToExtension(&gcb, ext);

    // The table has all 256 entries, however few colours are used, so that index 255 exists.
    ColorMapObject* map = GifMakeMapObject(256, nullptr);
    if (!map) {
        *error = "GIF: out of memory";
        return false;
    }
    for (size_t i = 0; i < colours.size(); ++i) map->Colors[i] = {colours[i].r, colours[i].g, colours[i].b};
    const int w = (x1 - x0 + 1) * scale_, h = (y1 - y0 + 1) * scale_;
    bool ok = EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, (int)n, ext) != GIF_ERROR &&
              EGifPutImageDesc(gif_, x0 * scale_, y0 * scale_, w, h, false, map) != GIF_ERROR;
    GifFreeMapObject(map);

    std::vector<GifPixelType> line((size_t)w);
    for (int y = y0; ok && y <= y1; ++y) {
        const uint16_t* src = row(pixels, pitch, y);
        for (int x = x0; x <= x1; ++x) {
            bool same = !first && (changed.empty() || src[x] == previous_[(size_t)y * kW + x]);
            GifPixelType p = same ? kTransparent : index[src[x]];
            for (int k = 0; k < scale_; ++k) line[(size_t)(x - x0) * scale_ + k] = p;
        }
        // Each source row goes out scale_ times, matching the widening within the line.
        for (int k = 0; ok && k < scale_; ++k) ok = EGifPutLine(gif_, line.data(), w) != GIF_ERROR;
    }
    if (!ok) {
        *error = std::string("GIF: ") + GifErrorString(gif_->Error);
        return false;
    }
    // Saved only now, since the loop above still compares with the old frame.
    for (int y = 0; y < kH; ++y) std::copy(row(pixels, pitch, y), row(pixels, pitch, y) + kW, &previous_[(size_t)y * kW]);
    ++frames_;
    return true;
}

bool GifClip::close(std::string* error) {
    if (!gif_) return true;
    int code = 0;
    // Closing writes the GIF's end marker, so the file is complete only after this. Clearing gif_
    // keeps the destructor from closing it again.
    int result = EGifCloseFile(gif_, &code);
    gif_ = nullptr;
    if (result == GIF_ERROR) {
        *error = std::string("GIF: ") + GifErrorString(code);
        return false;
    }
    return true;
}

bool WritePngFrame(const std::string& path, const uint16_t* pixels, int pitch, int scale, std::string* error) {
    const int w = kW * scale, h = kH * scale;
    std::vector<uint8_t> rgb((size_t)w * h * 3);
    for (int y = 0; y < h; ++y) {
        // Integer division repeats source pixels: at scale 2, output rows 0 and 1 both read row 0.
        const uint16_t* src = row(pixels, pitch, y / scale);
        uint8_t* dst = &rgb[(size_t)y * w * 3];
        for (int x = 0; x < w; ++x) {
            Rgb8 c = widen(src[x / scale]);
            *dst++ = c.r;
            *dst++ = c.g;
            *dst++ = c.b;
        }
    }
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32)w;
    image.height = (png_uint_32)h;
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr)) {
        *error = "cannot write " + path + ": " + image.message;
        return false;
    }
    return true;
}
