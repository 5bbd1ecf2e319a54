/*
 * Exports CreateTextServices under its unmangled C name and passes the call on to the platform's
 * implementation.
 */
#include "platform/controls/TextServices.h"

extern "C" __attribute__((visibility("default"))) HRESULT CreateTextServices(IUnknown* outer, ITextHost* host,
                                                                             IUnknown** services) {
    return platform::CreateTextServicesObject(outer, host, services);
}
