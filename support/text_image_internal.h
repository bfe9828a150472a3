// Pieces of the text-to-image renderer, exposed for its tests.
#ifndef ZORAVY_SUPPORT_TEXT_IMAGE_INTERNAL_H
#define ZORAVY_SUPPORT_TEXT_IMAGE_INTERNAL_H

#include <string>

// The size class chosen for a text of len characters under a width limit.
int ku_text_class(int len, int width_limit);
// The EPS file that renders the text in a class.
std::string ku_text_eps(const char* text, int cls);

#endif
