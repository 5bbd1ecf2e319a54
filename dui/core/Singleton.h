#pragma once
// One published instance of T: the constructor publishes it, the destructor clears it.

template <class T> class Singleton {
public:
    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;

    static T* GetInstancePtr() { return s_instance; }

protected:
    Singleton() { s_instance = static_cast<T*>(this); }
    ~Singleton() {
        if (s_instance == static_cast<T*>(this))
            s_instance = nullptr;
    }

    static inline T* s_instance{nullptr};
};
