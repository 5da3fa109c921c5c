#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <memory>

#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/unit_prologue.h"

// HMAC-SHA256 under one key, keyed once for any number of messages.
class RUROZE_HMAC256 {
public:
    // Without a base key (null with size 0) a fresh random 64-byte key serves.
    RUROZE_HMAC256(const unsigned char* base_key, uint32_t base_key_size);

    // The 32-byte value of a message.
    RUROZE_SECRET digest(const unsigned char* data, size_t size) const;

private:
    struct MAC_FREE {
        void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
    };
    struct CTX_FREE {
        void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
    };
    std::unique_ptr<EVP_MAC, MAC_FREE> m_mac;
    std::unique_ptr<EVP_MAC_CTX, CTX_FREE> m_ctx;
};
