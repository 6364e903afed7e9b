/* Linkage of the exported interface: every declaration under include/portrix/ is a C
 * name with default visibility; everything else in the library stays hidden. */
#ifndef PORTRIX_EXPORT_H
#define PORTRIX_EXPORT_H

#ifdef __cplusplus
#define PORTRIX_BEGIN_DECLS extern "C" {
#define PORTRIX_END_DECLS }
#else
#define PORTRIX_BEGIN_DECLS
#define PORTRIX_END_DECLS
#endif

#define PORTRIX_API __attribute__((visibility("default")))

/* Asserts the size of a public record, in C and in C++. */
#ifdef __cplusplus
#define PORTRIX_ASSERT_SIZE(type, bytes) static_assert(sizeof(type) == (bytes), #type " size")
#else
#define PORTRIX_ASSERT_SIZE(type, bytes) _Static_assert(sizeof(type) == (bytes), #type " size")
#endif

#endif /* PORTRIX_EXPORT_H */
