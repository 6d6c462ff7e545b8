# Writes the C++ source that carries the assembled images.
# Run as: cmake -DBOOT_SECTOR=... -DLOADER=... -DSTANDARD=... -DOUTPUT=... -P embed.cmake
function(byte_array var file)
  file(READ ${file} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # 16 bytes a line keeps the generated file readable in a debugger
  string(REGEX REPLACE "((0x..,){16})" "\\1\n  " bytes "${bytes}")
  set(${var} "${bytes}" PARENT_SCOPE)
endfunction()
byte_array(boot_sector ${BOOT_SECTOR})
byte_array(loader ${LOADER})
byte_array(standard ${STANDARD})
file(WRITE ${OUTPUT}
"// Generated from boot_sector.bin, loader.bin and standard_mbr.bin at build
// time; do not edit.
#include \"boot/images.h\"

const uint8_t BootSectorImageData[512] = {
  ${boot_sector}
};
const uint8_t LoaderImageData[2048] = {
  ${loader}
};
const uint8_t StandardBootImageData[512] = {
  ${standard}
};
")
