/* qsort for the page's libimagequant: the order Debian's glibc 2.36 gives, so
   the page's palette is the desktop maker's. That qsort is a top-down merge
   sort (halves of n/2 and the rest, the left element taken while it compares
   <= 0), stable and fixed for any comparator; musl's is not. */
#include <stdlib.h>
#include <string.h>

typedef int (*yule_compare)(const void*, const void*);

static void merge_sort(char* base, char* tmp, size_t n, size_t size, yule_compare compare) {
  if (n <= 1) return;
  const size_t n1 = n / 2;
  const size_t n2 = n - n1;
  char* left = base;
  char* right = base + n1 * size;
  merge_sort(left, tmp, n1, size, compare);
  merge_sort(right, tmp, n2, size, compare);
  size_t l = n1, r = n2;
  char* out = tmp;
  while (l > 0 && r > 0) {
    if (compare(left, right) <= 0) {
      memcpy(out, left, size);
      left += size;
      --l;
    } else {
      memcpy(out, right, size);
      right += size;
      --r;
    }
    out += size;
  }
  /* What is left of the right half is already in place. */
  if (l > 0) memcpy(out, left, l * size);
  memcpy(base, tmp, (n - r) * size);
}

void yule_glibc_order_qsort(void* base, size_t n, size_t size, yule_compare compare) {
  if (n <= 1 || size == 0) return;
  char* tmp = malloc(n * size);
  if (!tmp) abort(); /* libimagequant sorts at most a palette's worth */
  merge_sort(base, tmp, n, size, compare);
  free(tmp);
}
