// Exports for the module tests: a pure function, and state that shows whether the library was reloaded.

extern "C" int QxTestModule_Add(int a, int b) {
    return a + b;
}

extern "C" int QxTestModule_NextCount() {
    static int count = 0;
    return ++count;
}
