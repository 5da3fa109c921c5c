// A whole host in about a page: it grows with the library's exported operations.
#include <cstdio>

#include "pgm/ruroze/frame/bytes.h"

int main() {
    unsigned char word[4];
    put_dword(word, 0x62294895u);
    std::printf("section magic in bitstream order: %02X %02X %02X %02X\n", word[0], word[1], word[2], word[3]);
    return get_dword(word) == 0x62294895u ? 0 : 1;
}
