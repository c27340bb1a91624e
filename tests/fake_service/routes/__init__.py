"""Route modules of the fake service, one per area of the service's API.

Each module `<area>.py` here defines `setup(app, state)`: it registers its
handlers on the aiohttp application (`app.router.add_get(...)`, ...) and may
seed the shared `state` with `state.on_reset(fn)`. Modules whose name starts
with "_" are helpers and are not loaded. Queued answers take precedence over
every route.
"""
import importlib
import pkgutil


def discover():
    """Every route module of this package, in name order."""
    names = sorted(m.name for m in pkgutil.iter_modules(__path__) if not m.name.startswith("_"))
    return [importlib.import_module(f"{__name__}.{name}") for name in names]
