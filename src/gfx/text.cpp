#include "gfx/text.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/screen.h"

uint32_t fontColor = 0;

int CheckFontOpened(const char* path) {
    if (font) return 1;
    // Every text needs the font; without it the game still runs, silently
    // textless, so say once why.
    std::printf("Couldn't open font %s: texts will not be drawn.\n", path ? path : "(none)");
    return 0;
}

// Rendered texts, kept until their string, colour or font changes: the
// HUD, the menus and the overlays draw the same few texts frame after
// frame, and rendering one costs far more than blitting it.  A blit of a
// kept surface puts down the same pixels as one of a fresh rendering.  The
// cache holds at most kTextCacheSize texts; past that the least recently
// drawn goes, so a text that changes every frame (a timer, say) costs one
// rendering a frame, as before, and cannot grow the cache.
namespace {

struct CachedText {
    std::string text;
    uint32_t rgb;
    SDL_Surface* surface;  // null: the text renders to nothing
    SDL_Rect ink;          // the part of it with any opacity
    uint64_t lastUse;
};

// The smallest rectangle holding every pixel of the rendering that is not
// fully transparent.  A blended blit leaves the target alone under a
// transparent pixel, so blitting just this part puts down the same picture
// at a fraction of the cost: a line of text has empty rows above its
// capitals and below its letters, kept for the line height.
SDL_Rect ink_of(SDL_Surface* s) {
    SDL_Rect ink = {0, 0, 0, 0};
    if (!s) return ink;
    if (!s->format || s->format->BytesPerPixel != 4 || !s->format->Amask) {
        ink.w = (Uint16)s->w;
        ink.h = (Uint16)s->h;
        return ink;
    }
    const Uint32 amask = s->format->Amask;
    int x0 = s->w, y0 = s->h, x1 = -1, y1 = -1;
    SDL_LockSurface(s);
    for (int y = 0; y < s->h; ++y) {
        const Uint32* row = (const Uint32*)((const Uint8*)s->pixels + (size_t)y * s->pitch);
        for (int x = 0; x < s->w; ++x) {
            if (!(row[x] & amask)) continue;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
    }
    SDL_UnlockSurface(s);
    if (x1 < 0) return ink;  // nothing to draw
    ink = {(Sint16)x0, (Sint16)y0, (Uint16)(x1 - x0 + 1), (Uint16)(y1 - y0 + 1)};
    return ink;
}

// Never destroyed: the texts still kept when the process ends (a tool that
// quits without the game's shutdown, say) stay reachable from it, rather
// than left behind by a destructor that ran before the leak checker looks.
std::vector<CachedText>& textCache = *new std::vector<CachedText>();
const _TTF_Font* textCacheFont = nullptr;
uint64_t textCacheClock = 0;
TextCacheCounts textCacheCounts;

const CachedText* rendered_text(const char* text, uint8_t r, uint8_t g, uint8_t b) {
    if (font != textCacheFont) {
        ClearTextCache();
        textCacheFont = font;
    }
    const uint32_t rgb = (uint32_t)r << 16 | (uint32_t)g << 8 | b;
    ++textCacheClock;
    for (CachedText& c : textCache) {
        if (c.rgb == rgb && c.text == text) {
            c.lastUse = textCacheClock;
            ++textCacheCounts.hits;
            return &c;
        }
    }
    ++textCacheCounts.renders;
    SDL_Surface* surface = TTF_RenderText_Blended(font, text, SDL_Color{r, g, b, 0});
    const CachedText kept{text, rgb, surface, ink_of(surface), textCacheClock};
    if (textCache.size() >= kTextCacheSize) {
        auto oldest = std::min_element(textCache.begin(), textCache.end(),
                                       [](const CachedText& a, const CachedText& b) { return a.lastUse < b.lastUse; });
        if (oldest->surface) SDL_FreeSurface(oldest->surface);
        *oldest = kept;
        return &*oldest;
    }
    textCache.reserve(kTextCacheSize);  // kept texts never move
    textCache.push_back(kept);
    return &textCache.back();
}

// Blits a kept text's ink with the rendering's top-left corner at (x, y).
void blit_text(const CachedText* t, SDL_Surface* target, int x, int y) {
    if (!t->surface || t->ink.w == 0) return;
    SDL_Rect part = t->ink;
    SDL_Rect where = {(Sint16)(x + t->ink.x), (Sint16)(y + t->ink.y), 0, 0};
    SDL_UpperBlit(t->surface, &part, target, &where);
}

}  // namespace

void ClearTextCache() {
    for (CachedText& c : textCache)
        if (c.surface) SDL_FreeSurface(c.surface);
    textCache.clear();
    textCacheFont = nullptr;
}

TextCacheCounts GetTextCacheCounts() {
    TextCacheCounts counts = textCacheCounts;
    counts.held = textCache.size();
    return counts;
}

void drawText(SDL_Surface* surface, const char* text, int16_t x, int16_t y, uint8_t r, uint8_t g,
              uint8_t b) {
    if (!font || !surface || !text) return;
    blit_text(rendered_text(text, r, g, b), surface, x, y);  // an empty text renders to nothing
}

void drawTextOutlined(SDL_Surface* surface, const char* text, int16_t x, int16_t y, uint8_t r, uint8_t g,
                      uint8_t b) {
    if (!font || !surface || !text) return;
    const CachedText* outline = rendered_text(text, 255, 255, 255);
    if (!outline->surface) return;
    // The light letters, shifted one pixel each way, make the outline; the
    // letters themselves go on top.
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (dx == 0 && dy == 0) continue;
            blit_text(outline, surface, (int16_t)(x + dx), (int16_t)(y + dy));
        }
    }
    drawText(surface, text, x, y, r, g, b);
}

void drawTitleOutlined(SDL_Surface* surface, const char* text, int16_t y, uint8_t r, uint8_t g, uint8_t b) {
    if (!font || !text) return;
    drawTextOutlined(surface, text, (int16_t)CentredTitleX(text), y, r, g, b);
}

int CentredTextX(int width) {
    return screenWidth / 2 - width / 2;
}

int CentredTitleX(const char* text) {
    int w = 0, h = 0;
    if (font && text) TTF_SizeText(font, text, &w, &h);
    return CentredTextX(w);
}

void drawTitle(SDL_Surface* surface, const char* text, int16_t y, uint8_t r, uint8_t g, uint8_t b) {
    if (!font || !text) return;
    drawText(surface, text, (int16_t)CentredTitleX(text), y, r, g, b);
}

// One channel: both values stay in place in the word; the weighted signed
// difference is shifted arithmetically, so it rounds toward minus infinity
// before the mask cuts the result back to the channel.
static inline uint16_t blend_channel(int s, int d, int mask, int alpha) {
    int S = s & mask;
    int D = d & mask;
    int32_t weighted = (int32_t)alpha * (S - D);
    return (uint16_t)(mask & (D + (weighted >> 8)));
}

void Alpha_Blend_Block16(const uint16_t* src, int srcStride, int srcCols, int srcRows, int x, int y,
                         uint16_t* dst, int dstWidth, int dstHeight, uint16_t colourKey,
                         int rectX, int rectY, int rectW, int rectH, int alpha,
                         const ChannelMasks& masks) {
    if (!src || !dst) return;
    // Clip against the destination.
    int x0 = x > 0 ? x : 0;
    int x1 = x + rectW < dstWidth ? x + rectW : dstWidth;
    int y0 = y > 0 ? y : 0;
    int y1 = y + rectH < dstHeight ? y + rectH : dstHeight;
    int sx0 = rectX + (x0 - x);
    int sy0 = rectY + (y0 - y);
    // Keep the reads within the source: columns or rows before its start are
    // skipped, those past its end cut off.
    if (sx0 < 0) {
        x0 -= sx0;
        sx0 = 0;
    }
    if (sy0 < 0) {
        y0 -= sy0;
        sy0 = 0;
    }
    if (x1 - x0 > srcCols - sx0) x1 = x0 + (srcCols - sx0);
    if (y1 - y0 > srcRows - sy0) y1 = y0 + (srcRows - sy0);
    int width = x1 - x0;
    int height = y1 - y0;
    if (width <= 0 || height <= 0) return;

    const int rm = masks.r, gm = masks.g, bm = masks.b;
    for (int row = 0; row < height; ++row) {
        const uint16_t* s = src + (size_t)(sy0 + row) * srcStride + sx0;
        uint16_t* d = dst + (size_t)(y0 + row) * dstWidth + x0;
        // Every pixel is blended and the colour key then picks the old
        // one back: with no branch in it the loop runs several pixels at a
        // time (the file is built for the compiler to vectorise it).
        for (int col = 0; col < width; ++col) {
            const uint16_t sp = s[col];
            const uint16_t dp = d[col];
            const uint16_t mixed = (uint16_t)(blend_channel(sp, dp, rm, alpha) | blend_channel(sp, dp, gm, alpha) |
                                              blend_channel(sp, dp, bm, alpha));
            d[col] = sp == colourKey ? dp : mixed;
        }
    }
}

static bool addressable16(const SDL_Surface* s, int stride) {
    return s->format && s->format->BytesPerPixel == 2 && s->pixels && stride > 0 &&
           stride * 2 <= s->pitch;
}

void alpha_block_draw(SDL_Surface* src, int16_t x, int16_t y, SDL_Surface* dst, int dstWidth,
                      int dstHeight, uint16_t colourKey, const SDL_Rect& srcRect, int srcStride,
                      int /*srcHeight*/, int alpha) {
    if (!src || !dst) return;
    SDL_LockSurface(src);
    SDL_LockSurface(dst);
    if (addressable16(src, srcStride) && addressable16(dst, dstWidth) && dstHeight <= dst->h) {
        const SDL_PixelFormat* f = dst->format;
        ChannelMasks masks = {(uint16_t)f->Rmask, (uint16_t)f->Gmask, (uint16_t)f->Bmask};
        int srcCols = src->w < srcStride ? src->w : srcStride;
        Alpha_Blend_Block16((const uint16_t*)src->pixels, srcStride, srcCols, src->h, x, y,
                            (uint16_t*)dst->pixels, dstWidth, dstHeight, colourKey, srcRect.x,
                            srcRect.y, srcRect.w, srcRect.h, alpha, masks);
    }
    SDL_UnlockSurface(src);
    SDL_UnlockSurface(dst);
}
