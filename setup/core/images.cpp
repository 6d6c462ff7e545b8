// SETUP's working copies of the two boot-time images, started from the
// images assembled at build time.
#include "setup/core/images.h"

#include <algorithm>

#include "boot/images.h"

uint8_t BootSectorImage[512];
uint8_t LoaderImage[2048];

namespace {

// Static initialisation of the copies: they must hold the assembled bytes
// before anything of SETUP runs.
struct ImagesInit {
  ImagesInit() {
    std::copy(std::begin(BootSectorImageData), std::end(BootSectorImageData), BootSectorImage);
    std::copy(std::begin(LoaderImageData), std::end(LoaderImageData), LoaderImage);
  }
} imagesInit;

}  // namespace
