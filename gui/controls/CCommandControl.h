// The command mixin: a control that carries an engine command and its two arguments,
// which the editor runs when the control reports a change.
#pragma once

#include <string>

class CCommandControl {
public:
    virtual ~CCommandControl() = default;
    const std::string& getCommand() const { return command; }
    const std::string& getData0() const { return data0; }
    const std::string& getData1() const { return data1; }
    // Null leaves the string as it was.
    void setCommand(const char* text)
    {
        if (text)
            command = text;
    }
    void setData0(const char* text)
    {
        if (text)
            data0 = text;
    }
    void setData1(const char* text)
    {
        if (text)
            data1 = text;
    }
    void setCommand(const std::string& text) { command = text; }
    void setData0(const std::string& text) { data0 = text; }
    void setData1(const std::string& text) { data1 = text; }

private:
    std::string command, data0, data1;
};
