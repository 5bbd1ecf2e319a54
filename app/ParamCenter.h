#pragma once
// A service of the companion modules; it holds no data of the program's.

class CParamCenter {
public:
    virtual ~CParamCenter() = default;
};
