// ZorventHelperService: started only by the Service Control Manager.
#include "service/windows/service_host.h"

int main() { return zorvent::service::run_dispatcher(); }
