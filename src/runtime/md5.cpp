#include "runtime/md5.h"

#include <md5.h>

namespace tipring {

md5_digest MD5(byte_view data) {
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, data.data(), data.size());
    md5_digest digest;
    MD5Final(digest.data(), &context);
    return digest;
}

} // namespace tipring
