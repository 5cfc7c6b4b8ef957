#include <gtest/gtest.h>
#include "import/render_folder.h"
TEST(RenderFolder, Placeholder) {}
