// Reference pictures: a drawn picture compared with a PNG kept beside its test, channel by
// channel within a tolerance. With ZOKET_REWRITE_PICTURES=1 the PNG is written afresh from the
// picture instead (tools/README.md).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fixtures {

// Every channel of the picture (rows of RGB bytes, at most 640x480) within `tolerance` of
// `folder`/`name`.png's; on a difference the test fails and the picture drawn is left in the
// test's temporary folder to look at.
void expectPicture(const std::filesystem::path& folder, const std::string& name, int width,
                   int height, const std::vector<std::uint8_t>& rgb, int tolerance);

}  // namespace fixtures
