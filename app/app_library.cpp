// The shared library is made of the areas' static libraries; this unit only
// gives the target a source of its own.
