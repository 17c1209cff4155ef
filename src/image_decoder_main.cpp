// vemo-image-decoder: draws one image the page sent, in a process of its own (see
// host/builtins/image.h).
#include "host/builtins/image.h"

int main(int argc, char** argv) {
  return vemo::host::builtins::run_image_decoder(argc, argv);
}
