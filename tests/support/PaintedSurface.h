// A surface of one format with its own memory and one painter on it, with readers of its pixels:
// what tests of painters and of the drawing exports draw on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "render/Painter.h"
#include "render/Surface.h"

struct PaintedSurface {
    vfw::Surface* surface = nullptr;
    vfw::IPainter* painter = nullptr;

    PaintedSurface(int32_t format, int32_t buffers, int32_t width, int32_t height) {
        const int32_t desc[7] = {width, height, format, buffers, 0, 0, 0};
        void* out = nullptr;
        EXPECT_EQ(vfw::CreateSurface(0, desc, nullptr, 4, vfw::IID_SURFACE, &out), vfw::MCOM_OK);
        surface = static_cast<vfw::Surface*>(static_cast<vfw::ISurface*>(out));
        vfw::IComponent* p = nullptr;
        if (surface) {
            EXPECT_EQ(surface->CreatePainter(1, &p), vfw::MCOM_OK);
        }
        painter = static_cast<vfw::IPainter*>(p);
    }
    ~PaintedSurface() {
        if (painter) painter->Release();
        if (surface) surface->Release();
    }
    PaintedSurface(const PaintedSurface&) = delete;
    PaintedSurface& operator=(const PaintedSurface&) = delete;

    uint32_t Pixel(int x, int y, int buffer = 0) const {
        const vfw::SurfaceBuffer* b = surface->Buffer(buffer);
        const uint8_t* p = b->pixels + y * b->stride + x * b->bytes_per_pixel;
        if (b->bytes_per_pixel == 2) {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    // How many pixels of the buffer are not `value`.
    int CountNot(uint32_t value, int buffer = 0) const {
        int n = 0;
        const vfw::SurfaceBuffer* b = surface->Buffer(buffer);
        for (int y = 0; y < b->height; ++y)
            for (int x = 0; x < b->width; ++x) n += Pixel(x, y, buffer) != value;
        return n;
    }
};
