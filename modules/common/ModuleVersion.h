#pragma once
// The module's version resource: the ProductVersion the program reads. Each module includes it once; kept apart
// from the shared view and trace so that a test of those does not define a second one.

extern "C" __attribute__((visibility("default"))) const char QXProductVersion[] = QX_PRODUCT_VERSION;
