# Writes the carried block, the player image followed by the driver image, as a C++ source.
# cmake -DPLAYER=player.exe -DDRIVER=voice.drv -DOUTPUT=carried_images.cpp -P embed_images.cmake
file(READ "${PLAYER}" player HEX)
file(READ "${DRIVER}" driver HEX)
string(LENGTH "${player}" playerDigits)
string(LENGTH "${driver}" driverDigits)
math(EXPR playerLength "${playerDigits} / 2")
math(EXPR driverLength "${driverDigits} / 2")
if(NOT driverLength EQUAL 5108)
  message(FATAL_ERROR "${DRIVER} is ${driverLength} bytes; a driver image must be 5108")
endif()
# Bytes 28 to 31 of the player image must hold its own length, low byte first.
string(SUBSTRING "${player}" 56 8 field)
string(SUBSTRING "${field}" 0 2 b0)
string(SUBSTRING "${field}" 2 2 b1)
string(SUBSTRING "${field}" 4 2 b2)
string(SUBSTRING "${field}" 6 2 b3)
math(EXPR stored "0x${b3}${b2}${b1}${b0}")
if(NOT stored EQUAL playerLength)
  message(FATAL_ERROR "${PLAYER} says it is ${stored} bytes long but is ${playerLength}")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${player}${driver}")
string(REPEAT "0x..," 16 sixteen)
string(REGEX REPLACE "(${sixteen})" "\\1\n  " bytes "${bytes}")
math(EXPR total "${playerLength} + ${driverLength}")
file(WRITE "${OUTPUT}.new"
  "// Generated from ${PLAYER} and ${DRIVER}; do not edit.\n"
  "#include \"builder/carried_images.h\"\n\n"
  "namespace {\n"
  "const uint8_t bytes[${total}] = {\n  ${bytes}\n};\n"
  "}  // namespace\n\n"
  "const CarriedBlock carriedImages = {bytes, ${total}, nullptr, 0};\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
