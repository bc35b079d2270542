// SPDX-License-Identifier: MIT
// The page and everything it loads, built into fxhost: a panel PC is often
// offline, so nothing comes from elsewhere.
#ifndef FXHOST_WEBASSETS_H
#define FXHOST_WEBASSETS_H

#include <cstddef>
#include <vector>

namespace fxhost {

struct WebAsset {
    const char *path;  // "/", "/page.js"
    const char *type;  // its media type
    const unsigned char *data;
    size_t size;
};

const std::vector<WebAsset> &WebAssets();

}  // namespace fxhost

#endif
