# Personal authorization: the token set, the authorization address and the token requests.
target_sources(quillo_core PRIVATE
  core/oauth/oauth_token.cpp core/oauth/oauth_token.h
  core/oauth/oauth_api.cpp core/oauth/oauth_api.h
)
