"""Local fake of the service for the end-to-end and integration tests."""
from .service import CONTROL_PREFIX, TLS_VARIANTS, Answer, FakeService, Request, State

__all__ = ["CONTROL_PREFIX", "TLS_VARIANTS", "Answer", "FakeService", "Request", "State"]
