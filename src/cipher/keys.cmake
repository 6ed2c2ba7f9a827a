# The keys that apply where the configuration store sets none. Left empty, each is the one that keys.cpp makes.
set(TIPRING_FAST_CRYPT_KEY "" CACHE STRING "Default key of the fast cipher: 32 hex digits")
set(TIPRING_ECM_CRYPT_KEY "" CACHE STRING "Default key of the ecm cipher: a text")
set(TIPRING_AVS_CRYPT_TABLE "" CACHE STRING "Default table of the avs cipher: 8192 hex digits")
set(TIPRING_N2C_CRYPT_TABLE "" CACHE STRING "Default encoding table of the n2c cipher: 512 hex digits, a permutation")

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_keys.h.in generated/cipher/build_keys.h @ONLY)
target_include_directories(cipher PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/generated)
