#pragma once
// The plug-in's editor as hosts see it. Only the destructor is in use so far: the operations the
// hosts call (opening the window, size and resize hints) arrive with the editor itself.

namespace framework {

class Editor {
public:
    virtual ~Editor() = default;
};

} // namespace framework
