/* libwebp's build settings for yulecard: none. With HAVE_CONFIG_H defined
   and no WEBP_HAVE_SSE2 or WEBP_HAVE_NEON here, libwebp takes no SIMD path,
   so its plain C decodes a photo to the same pixels on every machine and in
   every browser. */
