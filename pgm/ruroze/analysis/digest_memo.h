#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

// Digests of the bytes of one unchanging image, kept while the memo is in scope so that analyses that
// walk the same image again (the integrity check's reporting pass) do not hash it again. Only bytes
// inside the image named by serve_image are remembered: a buffer elsewhere (a copy of a block, freed
// and its address reused by the next pass) is hashed afresh every time. Only one memo is in force
// per thread (a memo made while another is in force takes its place until it ends); while none is,
// every digest is computed afresh.
class RUROZE_DIGEST_MEMO {
public:
    RUROZE_DIGEST_MEMO();
    ~RUROZE_DIGEST_MEMO();
    RUROZE_DIGEST_MEMO(const RUROZE_DIGEST_MEMO&) = delete;
    RUROZE_DIGEST_MEMO& operator=(const RUROZE_DIGEST_MEMO&) = delete;

    // The digest of width bytes (32, 48 or 64) of size bytes at data; empty when the host has none.
    static std::vector<unsigned char> digest(const unsigned char* data, uint32_t size, uint32_t width);
    // Whether a memo is in force on this thread.
    static bool in_force();
    // The image whose digests the memo in force may keep; another image drops what it kept.
    static void serve_image(const unsigned char* image, size_t size);
    // Takes the digests of count blocks of block_size bytes from data on up to thread_count workers, for
    // the memo in force to serve; nothing happens while none is, or for bytes outside its image.
    static void prefill_blocks(const unsigned char* data, uint32_t count, uint32_t block_size, uint32_t width,
                               uint32_t thread_count);
    // How many digests were computed rather than remembered, while this memo is in force.
    uint64_t computed() const { return m_computed; }

private:
    using KEY = std::tuple<const unsigned char*, uint32_t, uint32_t>;
    std::map<KEY, std::vector<unsigned char>> m_digests;
    uint64_t m_computed = 0;
    const unsigned char* m_image = nullptr;
    size_t m_image_size = 0;
    RUROZE_DIGEST_MEMO* m_outer;
};
