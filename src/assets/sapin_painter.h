// The fir-tree picture SAPIN640.BMP, painted by our own code: shared by the
// native asset maker and the single-file web card, which paints it as it starts.
#pragma once

#include <cstdint>
#include <vector>

namespace assets {

// The whole BMP file, the same bytes on every run and every platform.
std::vector<std::uint8_t> PaintSapinBmp();

}  // namespace assets
