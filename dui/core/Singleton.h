#pragma once
// One published instance of T: the constructor publishes it, the destructor clears it.
// The base keeps a pointer to itself and turns it into T* only when asked: while this constructor and
// this destructor run, the T part does not exist, and a cast to it then is undefined.

template <class T> class Singleton {
public:
    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;

    static T* GetInstancePtr() { return s_instance ? static_cast<T*>(s_instance) : nullptr; }

protected:
    Singleton() { s_instance = this; }
    ~Singleton() {
        if (s_instance == this)
            s_instance = nullptr;
    }

private:
    static inline Singleton* s_instance{nullptr};
};
