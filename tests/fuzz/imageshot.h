// SPDX-License-Identifier: MIT
// The local image as the host sees it through GetRegisterData, in the
// value-byte format (D_bit is seen through D): the small areas whole, M, D and
// R at both ends (M also below M3072).
#ifndef FX_FUZZ_IMAGESHOT_H
#define FX_FUZZ_IMAGESHOT_H

#include "requestcheck.h"

#include <QByteArray>

#include <string>
#include <vector>

namespace fxfuzz {

struct ImageShot {
    QByteArray areas[fx::kAreaCount];
};

ImageShot TakeImageShot();

// The first element that differs between the shots and lies in none of
// `allowed`, described; empty when there is none.
std::string ChangeOutside(const ImageShot &before, const ImageShot &after,
                          const std::vector<Span> &allowed);

// The first element of `span` whose image value differs from the
// controller's memory, described; empty when they agree.
std::string DifferenceFromController(const Span &span, const fxsim::Memory &memory);

}  // namespace fxfuzz

#endif
