// The browser build draws with WebGL 2: the GL code's one GL header becomes
// OpenGL ES 3.0's, which WebGL 2 implements (the shaders are GLSL ES 3.00).
#pragma once
#include <GLES3/gl3.h>
#include <GLES2/gl2ext.h>
