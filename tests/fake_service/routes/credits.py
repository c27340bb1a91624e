"""Credit balance with packages and merchant."""
from aiohttp import web

from . import _tokens


def setup(app, state):
    authed = _tokens.authed(state)

    @authed
    async def credits(request, user):
        return web.json_response({
            "balance": user["credit_balance"],
            "packages": [
                {"product_id": "p-100", "slug": "small", "name": "100 credits", "credits": 100,
                 "bonus_credits": 0, "total_credits": 100, "price_cents": 499, "currency": "EUR"},
                {"product_id": "p-500", "slug": "large", "name": "500 credits", "credits": 500,
                 "bonus_credits": 50, "total_credits": 550, "price_cents": 1999, "currency": "EUR"},
            ],
            "checkout_enabled": True,
            "merchant": {"name": "Example Merchant", "buyer_agreement_url": "https://merchant.example/buyer",
                         "terms_url": "https://merchant.example/terms",
                         "privacy_url": "https://merchant.example/privacy"},
        })

    app.router.add_get("/credits", credits)

