// SETUP's working copies of the two boot-time images, started from the
// images assembled at build time.
#include "setup/base/images.h"

#include <cstring>

#include "boot/images.h"

uint8_t BootSectorImage[512];
uint8_t LoaderImage[2048];

namespace {

// The assembled arrays are constant-initialised, so they are ready when this
// runs, before anything of SETUP.
struct ImagesInit {
  ImagesInit() {
    memcpy(BootSectorImage, BootSectorImageData, sizeof BootSectorImage);
    memcpy(LoaderImage, LoaderImageData, sizeof LoaderImage);
  }
} imagesInit;

}  // namespace
