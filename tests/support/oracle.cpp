/*
 * Builds the expected DAT bytes: the same palette block before each image's indices, so a picture
 * without images gives an empty result.
 */
#include "oracle.h"

namespace oracle {

Bytes palette(const Bytes &table)
{
    Bytes p(768, 0);
    for (size_t i = 0; i < table.size() && i < p.size(); i++)
        p[i] = static_cast<uint8_t>(table[i] >> 2);
    return p;
}

Bytes dat(const Picture &p)
{
    const Bytes block = palette(p.table);
    Bytes out;
    for (const Bytes &im : p.images) {
        out.insert(out.end(), block.begin(), block.end());
        out.insert(out.end(), im.begin(), im.end());
    }
    return out;
}

}  // namespace oracle
