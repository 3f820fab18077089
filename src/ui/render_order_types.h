#pragma once
// The registrations of the render order and clipping components (and, first, the UI canvas's
// and the render layer's), so that templates and scripts can name them. Safe to call more than
// once; main thread.

void RegisterRenderOrderTypes();
