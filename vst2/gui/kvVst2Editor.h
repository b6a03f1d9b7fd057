// kvVst2Editor: the editor window of the GUI build, behind the module's editor factory.
#pragma once

#include <functional>
#include <memory>

namespace glimmerax {

class TVSTPlugin;
class TfrmVSTEditorMenu;

// Makes the form that fills the window: the sequence editor unless a test asks otherwise.
using TEditorFormMaker = std::function<std::unique_ptr<TfrmVSTEditorMenu>(TVSTPlugin&)>;
void SetEditorFormMaker(TEditorFormMaker maker);

// Registers the factory; the binary calls it once, before the first instance is made.
void InstallEditorFactory() noexcept;

}  // namespace glimmerax
