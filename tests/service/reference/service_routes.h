#pragma once
// The REST routes of the reference service, one function per area.

class RestRouter;
struct ServiceContext;

void addAuthRoutes(RestRouter& router, ServiceContext& ctx);
void addUserRoutes(RestRouter& router, ServiceContext& ctx);
void addServerRoutes(RestRouter& router, ServiceContext& ctx);
void addMessageRoutes(RestRouter& router, ServiceContext& ctx);
void addFriendRoutes(RestRouter& router, ServiceContext& ctx);
void addKeyRoutes(RestRouter& router, ServiceContext& ctx);
void addAdminRoutes(RestRouter& router, ServiceContext& ctx);
